#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace plugwell::PKZip {

// Names stored without the UTF-8 flag are DOS Latin US (code page 437). The lower half is ASCII;
// the upper half maps through our own table. The result is UTF-8.
std::string decodeCodePage437(std::span<const std::uint8_t> bytes);

}  // namespace plugwell::PKZip
