#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zip/ByteStream.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

// Calls `visit` with each central-directory record in order: its fixed part and its name's bytes.
// Stops at the first damaged record or when `visit` returns false; a damaged directory yields what
// was read before the damage.
void eachDirectoryRecord(
    ByteStream& archive, const ZipDirectoryFooter& footer,
    const std::function<bool(const ZipDirectoryHeader& record, std::span<const std::uint8_t> name)>& visit);

// Whether the archive's directory names an entry that extraction would write to `path`
// ('/'-separated components), letter case aside. Raises what opening the reader raises.
bool listsEntry(const std::filesystem::path& zipFile, std::string_view path);
// The same for the archive a reader has open (its position in the archive is not kept).
class ZipReader;
bool listsEntry(ZipReader& reader, std::string_view path);

// The data of the last entry the directory names exactly `path`, stored or deflated, when it
// decodes whole to at most `limit` bytes with the CRC-32 it declares; none otherwise. Raises what
// opening the reader raises.
std::optional<std::string> readEntry(const std::filesystem::path& zipFile, std::string_view path,
                                     std::size_t limit);

}  // namespace plugwell::PKZip
