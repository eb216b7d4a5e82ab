#include "zip/WholeEntry.h"

#include <algorithm>

#include "zip/Crc32.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

bool EntryKey::decodesWhole() const {
    return (method == kMethodStored || method == kMethodDeflate) && compressedSize <= kWholeEntryLimit &&
           uncompressedSize <= kWholeEntryLimit;
}

std::span<std::uint8_t> InputBuffer::get(std::size_t size) {
    if (size > m_capacity) {
        m_bytes = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        m_capacity = size;
    }
    return {m_bytes.get(), size};
}

DecodedEntry decodeWhole(ByteStream& archive, const EntryKey& key, WholeInflater& inflater,
                         InputBuffer& input) {
    DecodedEntry decoded;
    if (key.method == kMethodStored) {
        decoded.data =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(key.compressedSize, 1));
        decoded.size =
            archive.readAtOffset(key.dataOffset, std::span(decoded.data.get(), key.compressedSize));
        if (decoded.size > key.uncompressedSize) {
            decoded.status = DecodedEntry::Status::TooLarge;
            decoded.data.reset();
            return decoded;
        }
    } else {
        std::span<std::uint8_t> compressed = input.get(key.compressedSize);
        compressed = compressed.first(archive.readAtOffset(key.dataOffset, compressed));
        decoded.data =
            std::make_unique_for_overwrite<std::uint8_t[]>(std::max<std::size_t>(key.uncompressedSize, 1));
        switch (
            inflater.inflate(compressed, std::span(decoded.data.get(), key.uncompressedSize), decoded.size)) {
            case WholeInflater::Result::Done:
                break;
            case WholeInflater::Result::TooLarge:
                decoded.status = DecodedEntry::Status::TooLarge;
                decoded.data.reset();
                return decoded;
            case WholeInflater::Result::Damaged:
                decoded.data.reset();
                return decoded;
        }
    }
    decoded.crc = fastCrc32(std::span(decoded.data.get(), decoded.size));
    decoded.status = DecodedEntry::Status::Done;
    return decoded;
}

}  // namespace plugwell::PKZip
