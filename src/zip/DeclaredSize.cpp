#include "zip/DeclaredSize.h"

#include "zip/ZipReader.h"

namespace plugwell::PKZip {

std::uint64_t declaredSize(const std::filesystem::path& zipFile) {
    ZipReader reader(zipFile);
    std::uint64_t total = 0;
    while (reader.lastError() == ReaderCode::None) {
        total += reader.currentUncompressedSize();
        reader.moveNext(nullptr);
    }
    return total;
}

}  // namespace plugwell::PKZip
