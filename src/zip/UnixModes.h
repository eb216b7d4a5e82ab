#pragma once

#include <cstdint>
#include <unordered_map>

#include "zip/ByteStream.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

// The executable bits (of 0111) of regular-file entries made on Unix, by the offset of their local
// header: the central directory is the only place that records them. Entries without any such bit
// are left out. A damaged directory yields what was read before the damage.
std::unordered_map<std::int64_t, std::uint32_t> executableBits(ByteStream& archive,
                                                               const ZipDirectoryFooter& footer);

}  // namespace plugwell::PKZip
