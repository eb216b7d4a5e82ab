#pragma once

#include <filesystem>

#include "install/Outcome.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Deletes a folder tree, files before subfolders at every level, never following a link.
// Returns 0 or the first error code (an errno value).
int deleteFolderTree(const std::filesystem::path& folder, bool continueAfterError);

// Removes an extension folder directly inside the extensions folder: with the user's own rights,
// else through the runner (when there is one). Never throws: the Outcome tells what happened.
Outcome removeExtension(const WellKnownFolders& folders, PrivilegedRunner* runner,
                        const std::filesystem::path& folder);

}  // namespace plugwell
