#include "install/AdobeExtensionManager.h"

namespace plugwell {

// Placeholder until removal lands.
void AdobeExtensionManager::Uninstall(const std::optional<std::filesystem::path>&, RemovalReporter&) {}
int AdobeExtensionManager::DeleteEntireFolder(const std::optional<std::filesystem::path>&, bool) { return 0; }

}  // namespace plugwell
