#include "install/CepLog.h"

#include <algorithm>
#include <cstdint>
#include <span>

#include "platform/File.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kTailBytes = std::uint64_t{64} * 1024;

}  // namespace

fs::path cepLogFile(const fs::path& userLibrary, int cepMajor, const std::string& hostCode) {
    return userLibrary / "Logs" / "CSXS" / ("CEP" + std::to_string(cepMajor) + "-" + hostCode + ".log");
}

std::vector<std::string> logLinesNaming(const fs::path& log, const std::string& word, std::size_t count) {
    std::vector<std::string> lines;
    if (word.empty() || count == 0) {
        return lines;
    }
    std::error_code error;
    const File file = File::openToRead(log, AtLink::Follow, error);
    const std::optional<FileInfo> info = error ? std::nullopt : file.info(error);
    if (!info || !info->isFile()) {
        return lines;
    }
    const std::uint64_t start = info->size > kTailBytes ? info->size - kTailBytes : 0;
    std::string tail(static_cast<std::size_t>(info->size - start), '\0');
    std::size_t got = 0;
    while (got < tail.size()) {
        const std::size_t n = file.readAt(
            start + got, std::span(reinterpret_cast<std::uint8_t*>(tail.data()) + got, tail.size() - got),
            error);
        if (error || n == 0) {
            break;
        }
        got += n;
    }
    tail.resize(got);
    // A tail that starts mid-line drops its first, partial line.
    std::size_t position = 0;
    if (start > 0) {
        const std::size_t newline = tail.find('\n');
        position = newline == std::string::npos ? tail.size() : newline + 1;
    }
    while (position < tail.size()) {
        std::size_t end = tail.find('\n', position);
        if (end == std::string::npos) {
            end = tail.size();
        }
        std::string_view line(tail.data() + position, end - position);
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        if (line.find(word) != std::string_view::npos) {
            lines.emplace_back(line);
        }
        position = end + 1;
    }
    if (lines.size() > count) {
        lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(count));
    }
    return lines;
}

}  // namespace plugwell
