#include "zip/DeclaredSize.h"

#include "zip/ZipReader.h"

namespace plugwell::PKZip {

std::uint64_t declaredSize(const std::filesystem::path& zipFile) {
    ZipReader reader(zipFile);
    std::uint64_t total = 0;
    while (reader.LastError() == ReaderCode::None) {
        total += reader.CurrentUncompressedSize();
        reader.MoveNext(nullptr);
    }
    return total;
}

}  // namespace plugwell::PKZip
