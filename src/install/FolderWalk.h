#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// One item of a folder about to be packed, '/'-separated from the folder, a folder's path ending
// in '/'.
struct WalkedItem {
    std::string path;
    bool folder = false;
    std::uint64_t size = 0;
    unsigned permissions = 0;
};

// What a package cannot hold: a link (a signature cannot cover it, and extraction refuses it),
// a device, socket or FIFO, a name with control characters or that is not UTF-8, an item that
// cannot be read.
struct WalkProblem {
    std::string path;
    std::string message;
    std::string fix;
};

struct FolderWalk {
    std::vector<WalkedItem> items;  // sorted by path, byte by byte
    std::vector<WalkProblem> problems;
};

// Every item beneath `folder`, never following a link. Raises a Failure when `folder` itself is
// not a readable folder.
FolderWalk walkFolder(const std::filesystem::path& folder);

}  // namespace plugwell
