#include "install/CheckedPackage.h"

#include <utility>

namespace plugwell {
namespace fs = std::filesystem;

CheckedPackage::CheckedPackage(fs::path package) : m_package(std::move(package)) {}

CheckedPackage::~CheckedPackage() = default;

std::string CheckedPackage::pathInPackage(const fs::path& item) const {
    if (!m_workspace) {
        return item.string();
    }
    // Each extraction has a folder of its own in the workspace, named after its package:
    // workspace/<n>/<name>/... (see Planner::extract).
    const fs::path relative = item.lexically_relative(m_workspace->path());
    fs::path result;
    int skipped = 0;
    for (const fs::path& part : relative) {
        if (skipped < 2) {
            ++skipped;
            continue;
        }
        result /= part;
    }
    return result.empty() || relative.empty() || *relative.begin() == ".." ? item.string()
                                                                           : result.generic_string();
}

}  // namespace plugwell
