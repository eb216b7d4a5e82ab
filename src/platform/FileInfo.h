#pragma once

#include <cstdint>

namespace plugwell {

enum class FileKind : std::uint8_t { File, Folder, Link, Other };

// A time as the file system keeps it.
struct FileTime {
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool operator==(const FileTime&) const = default;
};

// Which file an item is on its volume, whatever its name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// What the file system says of one item.
struct FileInfo {
    FileKind kind = FileKind::Other;
    std::uint64_t size = 0;
    std::uint32_t permissions = 0;  // the mode's low twelve bits
    FileTime modified;
    FileTime changed;  // any change to the content or the item's own status moves it
    FileIdentity identity;
    std::uint32_t owner = 0;  // user id
    std::uint32_t group = 0;  // group id

    bool isFile() const { return kind == FileKind::File; }
    bool isFolder() const { return kind == FileKind::Folder; }
    bool isLink() const { return kind == FileKind::Link; }
    bool ownerMayExecute() const { return (permissions & 0100) != 0; }
};

// Whether opening a path may go through a symbolic link that stands at the path itself. Links
// on the way to it are followed either way: the caller chose the path.
enum class AtLink { Refuse, Follow };

}  // namespace plugwell
