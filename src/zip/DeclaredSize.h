#pragma once

#include <cstdint>
#include <filesystem>

namespace plugwell::PKZip {

// The sum of the sizes the archive's entries declare, walked as extraction walks them; an
// entry can never yield more (see ReaderCode::EntryLargerThanDeclared). A walk that fails part-way counts the
// entries before the failure, which extraction then reports. Raises what opening the reader raises.
std::uint64_t declaredSize(const std::filesystem::path& zipFile);
// The same from a reader that stands on its first entry (it is walked to the end).
class ZipReader;
std::uint64_t declaredSize(ZipReader& reader);
// `total` plus `size`, stopping at the largest value instead of wrapping.
std::uint64_t addDeclared(std::uint64_t total, std::uint64_t size);

}  // namespace plugwell::PKZip
