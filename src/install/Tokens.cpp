#include "install/AdobeExtensionManager.h"

namespace plugwell {

// Placeholder until destination tokens land.
std::string AdobeExtensionManager::ResolveTokens(const std::string& path, const std::optional<std::filesystem::path>&,
                                                 const std::string&) const {
    return path;
}

}  // namespace plugwell
