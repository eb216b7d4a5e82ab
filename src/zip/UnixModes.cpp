#include "zip/UnixModes.h"

#include <algorithm>
#include <vector>

#include "zip/LittleEndian.h"

namespace plugwell::PKZip {

namespace {

constexpr std::size_t kReadSize = 256u << 10;
constexpr std::uint32_t kHostUnix = 3;
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeRegular = 0100000;

}  // namespace

std::unordered_map<std::int64_t, std::uint32_t> executableBits(ByteStream& archive,
                                                               const ZipDirectoryFooter& footer) {
    std::unordered_map<std::int64_t, std::uint32_t> bits;
    std::vector<std::uint8_t> buffer;
    std::int64_t next = footer.Offset;  // where the unread part of the directory starts
    const std::int64_t end = static_cast<std::int64_t>(footer.Offset) + footer.DirectorySize;
    std::size_t at = 0;
    for (std::uint32_t record = 0; record < footer.RecordCount; ++record) {
        // Keep at least one whole record (with its variable parts) in the buffer.
        const auto need = [&](std::size_t count) {
            while (buffer.size() - at < count && next < end) {
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
                at = 0;
                const std::size_t old = buffer.size();
                buffer.resize(old + static_cast<std::size_t>(std::min<std::int64_t>(end - next, kReadSize)));
                const std::size_t got = archive.readAtOffset(next, std::span(buffer).subspan(old));
                buffer.resize(old + got);
                if (got == 0) {
                    break;
                }
                next += static_cast<std::int64_t>(got);
            }
            return buffer.size() - at >= count;
        };
        if (!need(ZipDirectoryHeader::kSize) || littleEndian32(&buffer[at]) != kDirectoryHeaderSignature) {
            break;
        }
        const std::uint8_t* header = &buffer[at];
        const std::uint32_t host = header[5];
        const std::uint32_t mode = littleEndian32(header + 38) >> 16;
        const std::uint32_t type = mode & kTypeMask;
        if (host == kHostUnix && (type == 0 || type == kTypeRegular) && (mode & 0111) != 0) {
            bits[littleEndian32(header + 42)] = mode & 0111;
        }
        const std::size_t length = ZipDirectoryHeader::kSize + littleEndian16(header + 28) +
                                   littleEndian16(header + 30) + littleEndian16(header + 32);
        if (!need(length)) {
            break;
        }
        at += length;
    }
    return bits;
}

}  // namespace plugwell::PKZip
