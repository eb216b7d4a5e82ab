#pragma once

#include <filesystem>

namespace plugwell {

// Refuses before anything is written when what the package declares cannot fit where it unpacks:
// throws std::runtime_error with a message for the user. A file system that cannot tell its free
// space is not held against the package.
void requireRoomFor(const std::filesystem::path& package, const std::filesystem::path& extraction);

}  // namespace plugwell
