/*
 * Sums the uncompressed sizes that entries declare by walking a ZipReader to its end, saturating
 * at the largest 64-bit value instead of wrapping.
 */
#include "zip/DeclaredSize.h"

#include <limits>

#include "zip/ZipReader.h"

namespace plugwell::PKZip {

std::uint64_t declaredSize(const std::filesystem::path& zipFile) {
    ZipReader reader(zipFile);
    return declaredSize(reader);
}

std::uint64_t addDeclared(std::uint64_t total, std::uint64_t size) {
    // For example, total = max - 5 and size = 10 gives max, since 10 exceeds the 5 left.
    return size > std::numeric_limits<std::uint64_t>::max() - total
               ? std::numeric_limits<std::uint64_t>::max()
               : total + size;
}

std::uint64_t declaredSize(ZipReader& reader) {
    std::uint64_t total = 0;
    while (reader.lastError() == ReaderCode::None) {
        // ZIP64 sizes reach 2^64 - 1 each: the sum stops at the largest value instead of wrapping.
        const std::uint64_t size = reader.currentUncompressedSize();
        total = size > std::numeric_limits<std::uint64_t>::max() - total
                    ? std::numeric_limits<std::uint64_t>::max()
                    : total + size;
        // Null skips the entry's data; any code but None, the normal end included, stops the sum.
        reader.moveNext(nullptr);
    }
    return total;
}

}  // namespace plugwell::PKZip
