#pragma once

#include <filesystem>
#include <string>

namespace plugwell {

// Throws the system's error for an errno value: std::system_error naming what failed.
[[noreturn]] void throwSystemError(const std::string& what, int error);
// The same for a failure on one file or folder: std::filesystem::filesystem_error naming it.
[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path, int error);

}  // namespace plugwell
