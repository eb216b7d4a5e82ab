#pragma once

#include <cstdint>
#include <filesystem>

namespace plugwell::PKZip {

// The sum of the sizes the archive's entries declare, walked as extraction walks them; an
// entry can never yield more (see ReaderCode::EntryLargerThanDeclared). A walk that fails part-way counts the
// entries before the failure, which extraction then reports. Raises what opening the reader raises.
std::uint64_t declaredSize(const std::filesystem::path& zipFile);

}  // namespace plugwell::PKZip
