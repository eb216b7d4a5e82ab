#pragma once

#include <cstdint>

namespace plugwell {

// ZIP records store every number little-endian, whatever the machine's own order.
inline std::uint16_t littleEndian16(const std::uint8_t* bytes) {
    return static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8);
}

inline std::uint32_t littleEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(littleEndian16(bytes)) |
           static_cast<std::uint32_t>(littleEndian16(bytes + 2)) << 16;
}

}  // namespace plugwell
