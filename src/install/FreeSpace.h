#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace plugwell {

// Refuses before anything is written when what the package declares cannot fit where it unpacks:
// throws std::runtime_error with a message for the user. A file system that cannot tell its free
// space is not held against the package.
void requireRoomFor(const std::filesystem::path& package, const std::filesystem::path& extraction);
// The same for `needed` bytes of the package named `name`, unpacked into `folder`.
void requireRoomFor(const std::string& name, std::uint64_t needed, const std::filesystem::path& folder);

}  // namespace plugwell
