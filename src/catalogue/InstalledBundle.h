#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeExtension.h"

namespace plugwell {

// An extension folder's manifest: CSXS/manifest.xml in any letter case (disks may be
// case-sensitive); none when the folder has no such file.
std::optional<std::filesystem::path> manifestFileIn(const std::filesystem::path& folder);

// The folders in `extensionsFolder` that hold the bundle id, vendor-owned ones included, in name
// order. One bundle id should live in one folder; installs keep it so.
std::vector<AdobeExtension> findInstalledBundle(const std::filesystem::path& extensionsFolder,
                                                const std::string& bundleId);

}  // namespace plugwell
