#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "zip/ByteStream.h"
#include "zip/ZipException.h"

// Module functions the reader builds on.
namespace plugwell::PKZip {

// Finds the next occurrence of a 4-byte signature at or after the stream's position and leaves the
// stream at its first byte; on failure the position is unchanged.
bool seekSignature(ByteStream& stream, std::uint32_t signature);

// Stored data is the source itself; deflate is a raw-deflate decoding stream over it; any other
// method yields nullptr.
std::shared_ptr<ByteSource> getDecompressor(std::uint32_t method, std::shared_ptr<ByteStream> source);

std::uint32_t crc32Of(std::span<const std::uint8_t> data, std::uint32_t lastCrc = 0, std::int64_t size = -1);

}  // namespace plugwell::PKZip
