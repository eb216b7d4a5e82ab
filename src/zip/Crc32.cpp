/*
 * Computes ZIP's CRC-32 with libdeflate, returning the running value unchanged for empty input.
 */
#include "zip/Crc32.h"

#include <libdeflate.h>

namespace plugwell::PKZip {

std::uint32_t fastCrc32(std::span<const std::uint8_t> data, std::uint32_t crc) {
    return data.empty() ? crc : static_cast<std::uint32_t>(libdeflate_crc32(crc, data.data(), data.size()));
}

}  // namespace plugwell::PKZip
