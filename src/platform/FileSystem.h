#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/FileInfo.h"

// Items named by a path. Every call that can fail sets `error` (and clears it on success).
namespace plugwell {

// What the item at `path` is, through links: what a link there leads to.
std::optional<FileInfo> statusOf(const std::filesystem::path& path, std::error_code& error);
// What the item at `path` is; a link is described as itself.
std::optional<FileInfo> linkStatusOf(const std::filesystem::path& path, std::error_code& error);

// The path as the disk reports it: every link resolved, every name spelled as the disk holds
// it (letter case too, where the disk ignores case), as `pwd -P` prints it after a `cd -P` there.
std::optional<std::filesystem::path> physicalPathOf(const std::filesystem::path& path,
                                                    std::error_code& error);

// Makes the folder (0777 less the umask); EEXIST when anything is there already.
bool makeFolder(const std::filesystem::path& folder, std::error_code& error);

// Removes the item at `path`: a link or a file as itself, a folder with all it holds, files before
// subfolders at every level, never following a link (see Directory::removeContents). Nothing
// there is no failure. Returns the first failure.
std::error_code removeTree(const std::filesystem::path& path, bool continueAfterError);

// The longest path, in bytes, that the system opens or makes.
std::size_t longestPath();

}  // namespace plugwell
