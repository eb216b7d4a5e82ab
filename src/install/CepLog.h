#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// CEP's own log for one host (CEP<N>-<HOST>.log in the user's Library/Logs/CSXS, as the CEP
// Cookbooks' "Log files" section names it).
std::filesystem::path cepLogFile(const std::filesystem::path& userLibrary, int cepMajor,
                                 const std::string& hostCode);

// The last `count` lines of the log that name `word`, read from its last 64 KiB only, so a huge
// log costs no more than a small one; bytes as they are (the caller makes them safe to show).
// None when the log does not exist or cannot be read.
std::vector<std::string> logLinesNaming(const std::filesystem::path& log, const std::string& word,
                                        std::size_t count);

}  // namespace plugwell
