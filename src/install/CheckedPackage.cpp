#include "install/CheckedPackage.h"

#include <utility>

namespace plugwell {
namespace fs = std::filesystem;

CheckedPackage::CheckedPackage(fs::path package) : m_package(std::move(package)) {}

CheckedPackage::~CheckedPackage() = default;

const PKZip::ArchiveTree* CheckedPackage::contents() const {
    const std::vector<PlannedExtraction>& extractions = m_check.plan.extractions;
    return extractions.empty() ? nullptr : extractions.front().contents.get();
}

std::string CheckedPackage::pathInPackage(const fs::path& item) const {
    const fs::path& workspace = m_check.plan.workspace;
    if (workspace.empty()) {
        return item.string();
    }
    // Each extraction has a folder of its own in the workspace, named after its package:
    // workspace/<n>/<name>/... (see Planner::extract).
    const fs::path relative = item.lexically_relative(workspace);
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
