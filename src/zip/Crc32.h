#pragma once

#include <cstdint>
#include <span>

namespace plugwell::PKZip {

// CRC-32 as ZIP uses it, continuing from `crc` (0 to start); libdeflate's, several times zlib's
// speed. The same value as zlib::CRC32.
std::uint32_t fastCrc32(std::span<const std::uint8_t> data, std::uint32_t crc = 0);

}  // namespace plugwell::PKZip
