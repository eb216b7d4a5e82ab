#include "zip/PKZip.h"

#include <algorithm>
#include <array>

#include "zip/ZipRecords.h"
#include "zip/Zlib.h"

namespace plugwell::PKZip {

namespace {

constexpr int kRawDeflate = -15;

}  // namespace

bool seekSignature(ByteStream& stream, std::uint32_t signature) {
    const std::int64_t start = stream.position();
    const std::array<std::uint8_t, 4> pattern = {
        static_cast<std::uint8_t>(signature), static_cast<std::uint8_t>(signature >> 8),
        static_cast<std::uint8_t>(signature >> 16), static_cast<std::uint8_t>(signature >> 24)};
    std::array<std::uint8_t, kChunkSize> buffer;
    while (!stream.eof()) {
        const std::size_t got = stream.read(buffer);
        const auto end = buffer.begin() + static_cast<std::ptrdiff_t>(got);
        const auto found = std::search(buffer.begin(), end, pattern.begin(), pattern.end());
        if (found != end) {
            stream.setPosition(stream.position() - static_cast<std::int64_t>(got) + (found - buffer.begin()));
            return true;
        }
        // Step back so that a signature spanning two reads is found, unless too little is left.
        if (got >= pattern.size() && stream.length() - stream.position() >= 4) {
            stream.skip(-3);
        }
    }
    stream.setPosition(start);
    return false;
}

std::shared_ptr<ByteSource> getDecompressor(std::uint32_t method, std::shared_ptr<ByteStream> source) {
    switch (method) {
        case kMethodStored:
            return source;
        case kMethodDeflate:
            return zlib::ZStream::open(std::move(source), kRawDeflate);
        default:
            return nullptr;
    }
}

std::uint32_t crc32Of(std::span<const std::uint8_t> data, std::uint32_t lastCrc, std::int64_t size) {
    return zlib::crc32Of(data, lastCrc, size);
}

}  // namespace plugwell::PKZip
