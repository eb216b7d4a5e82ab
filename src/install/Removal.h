#pragma once

#include <filesystem>

#include "install/Outcome.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Deletes a folder tree, files before subfolders at every level, never following a link.
// Returns 0 or the first error code (an errno value).
int deleteFolderTree(const std::filesystem::path& folder, bool continueAfterError);

// Removes an extension folder directly inside the shared extensions folder or the user's own: with
// the user's own rights, else, for the shared folder only, through the runner (when there is one).
// A folder in the user's folder is removed with plain file operations and never reaches the
// runner. Never throws: the Outcome tells what happened.
Outcome removeExtension(const WellKnownFolders& folders, PrivilegedRunner* runner,
                        const std::filesystem::path& folder);

}  // namespace plugwell
