/*
 * Collects the executable permission bits of regular files made on Unix in one pass over the
 * central directory, keyed by each entry's local header offset. eachDirectoryRecord hands each
 * record to the callback, and returning true keeps the walk going.
 */
#include "zip/UnixModes.h"

#include "zip/CentralDirectory.h"

namespace plugwell::PKZip {

namespace {

// The mode's file-type field; a type of 0 is accepted as a regular file too.
constexpr std::uint32_t kTypeMask = 0170000;
constexpr std::uint32_t kTypeRegular = 0100000;

}  // namespace

std::unordered_map<std::int64_t, std::uint32_t> executableBits(ByteStream& archive,
                                                               const ZipDirectoryFooter& footer) {
    std::unordered_map<std::int64_t, std::uint32_t> bits;
    eachDirectoryRecord(archive, footer,
                        [&](const ZipDirectoryHeader& header, std::span<const std::uint8_t>) {
                            const std::uint32_t mode = header.unixMode();
                            const std::uint32_t type = mode & kTypeMask;
                            // For example, mode 0100755 has type 0100000 and stores 0755 & 0111 =
                            // 0111.
                            if (header.hostSystem() == kHostUnix && (type == 0 || type == kTypeRegular) &&
                                (mode & 0111) != 0) {
                                // Offsets lie within the file: the walk checked them.
                                bits[static_cast<std::int64_t>(header.offset)] = mode & 0111;
                            }
                            return true;
                        });
    return bits;
}

}  // namespace plugwell::PKZip
