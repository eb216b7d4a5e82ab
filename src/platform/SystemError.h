#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace plugwell {

// Throws the Failure of an errno value, its cause taken from the value, naming what failed.
[[noreturn]] void throwSystemError(const std::string& what, int error);
// The same for a failure on one file or folder, naming it.
[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path, int error);
// The same for an error the platform's file types report.
[[noreturn]] void throwSystemError(const std::string& what, const std::filesystem::path& path,
                                   const std::error_code& error);

}  // namespace plugwell
