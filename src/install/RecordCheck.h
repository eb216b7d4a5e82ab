#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/InstallRecord.h"
#include "install/PackageCheck.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// The installed hosts' folders, where a descriptor may also have placed items.
std::vector<std::filesystem::path> hostFoldersOf(const std::vector<AdobeApp>& hosts);

// How the installed extension folder differs from the record of `bundleId` in `scope`, one line
// each (empty: as installed); none when no usable record describes this folder.
std::optional<std::vector<std::string>> folderDifferences(
    const WellKnownFolders& folders, ExtensionScope scope, const std::string& bundleId,
    const std::filesystem::path& folder, const std::vector<std::filesystem::path>& hostFolders);

// Judges each extension of the check that would reinstall the installed version: `None` when the
// installed copy is intact and installing would put nothing new in place (its record's items all
// match the disk and the package; without a record, its signature is valid and the package
// places nothing else), `Repair` when the copy differs from its record. Drops the reinstall
// warning of an extension that needs nothing.
void judgeReinstalls(const WellKnownFolders& folders, const std::vector<AdobeApp>& hosts,
                     PackageCheck& check);

}  // namespace plugwell
