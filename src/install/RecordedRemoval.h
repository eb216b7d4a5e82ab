#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/Outcome.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Removes an installed extension folder (of either scope) and what its install record lists:
// every other item the install placed that is unchanged since (a changed one is kept and named
// in a warning; one that another record also lists is kept quietly), then the record itself, all
// in one transaction (the shared folder's through the runner when this process may not change
// it). Without a usable record, it removes the folder as removeExtension does, and a record that
// cannot be used is named in a warning. `hostFolders` are the installed hosts' folders, where a
// descriptor may have placed items. Never throws.
Outcome removeInstalled(const WellKnownFolders& folders, PrivilegedRunner* runner,
                        const std::filesystem::path& folder,
                        const std::vector<std::filesystem::path>& hostFolders);

// The scope whose extensions folder holds `folder` directly; none for any other path.
std::optional<ExtensionScope> scopeOfFolder(const WellKnownFolders& folders,
                                            const std::filesystem::path& folder);
// The bundle id of the extension in `folder`, "" when its manifest cannot be read.
std::string bundleIdInFolder(const std::filesystem::path& folder);

// Runs the transaction's items with this process's rights, else (for the shared scope only)
// through the runner; fails with the words of `what` ("remove", "disable") naming `name`.
class Transaction;
Outcome runTransaction(Transaction& transaction, ExtensionScope scope, PrivilegedRunner* runner,
                       const std::string& failedText);

}  // namespace plugwell
