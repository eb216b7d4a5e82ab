#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/File.h"
#include "platform/FileDescriptor.h"
#include "platform/FileInfo.h"

namespace plugwell {

struct DirectoryEntry {
    std::string name;
    FileKind kind = FileKind::Other;  // a link as a link
};

// An open folder that reaches only what lies beneath it. A relative path given to it is
// '/'-separated and is resolved one component at a time from the folder itself, never through a
// symbolic link: a link on the way, or in the item's place, fails with ELOOP; a missing item with
// ENOENT, a component on the way that is not a folder with ENOTDIR; an empty, "." or ".."
// component, or an absolute path, with EINVAL. So a folder swapped for a link meanwhile never
// leads anywhere else. Every call that can fail sets `error` (and clears it on success).
class Directory {
public:
    Directory() = default;

    // Opens the folder at `path`.
    static Directory open(const std::filesystem::path& path, AtLink atLink, std::error_code& error);

    bool isOpen() const { return m_fd.valid(); }
    std::optional<FileInfo> info(std::error_code& error) const;

    Directory openFolder(const std::string& relative, std::error_code& error) const;
    // Opens an item beneath to read, never waiting on a FIFO; it may be of any kind: info() tells.
    File openFile(const std::string& relative, std::error_code& error) const;
    // Creates a new file beneath (EEXIST when anything is there), with `mode` less the umask. The
    // folders on the way must exist.
    File createFile(const std::string& relative, unsigned mode, std::error_code& error) const;
    // What the entry `name` is; a link is described as itself.
    std::optional<FileInfo> entryInfo(const std::string& name, std::error_code& error) const;

    // Every entry but "." and "..", in no particular order. An entry that vanishes while it is
    // listed is left out.
    std::vector<DirectoryEntry> entries(std::error_code& error) const;

    // Makes the folder `name` (0777 less the umask).
    bool makeFolder(const std::string& name, std::error_code& error) const;
    // Removes the file or link `name`.
    bool removeFile(const std::string& name, std::error_code& error) const;
    // Removes the empty folder `name`.
    bool removeFolder(const std::string& name, std::error_code& error) const;
    // Renames the entry `from` to `to`, both in this folder, replacing a file at `to`; a link is
    // moved as itself.
    bool rename(const std::string& from, const std::string& to, std::error_code& error) const;
    // Sets the permission bits of the file `name`, exactly (no umask).
    bool setPermissions(const std::string& name, unsigned mode, std::error_code& error) const;

    // Removes everything inside the folder: at every level files and links first, then each
    // subfolder's content and the subfolder itself. A link is removed as itself, never followed.
    // What vanished meanwhile is no failure. Stops at the first failure unless
    // `continueAfterError`; returns the first failure.
    std::error_code removeContents(bool continueAfterError) const;
    // Removes the entry `name` the same way, a folder with all it holds.
    std::error_code removeTree(const std::string& name, bool continueAfterError) const;

private:
    explicit Directory(FileDescriptor fd) : m_fd(std::move(fd)) {}

    FileDescriptor m_fd;
};

}  // namespace plugwell
