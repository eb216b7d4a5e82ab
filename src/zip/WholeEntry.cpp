#include "zip/WholeEntry.h"

#include <algorithm>

#include "zip/Crc32.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

namespace {

// Left uninitialised: it is written over in full before it is read.
std::unique_ptr<std::uint8_t[]> uninitialised(std::size_t size) {
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(size, 1)]);
}

}  // namespace

bool EntryKey::decodesWhole() const {
    return (method == kMethodStored || method == kMethodDeflate) && compressedSize <= kWholeEntryLimit &&
           uncompressedSize <= kWholeEntryLimit;
}

std::span<std::uint8_t> InputBuffer::get(std::size_t size) {
    if (size > m_capacity) {
        m_bytes = uninitialised(size);
        m_capacity = size;
    }
    return {m_bytes.get(), size};
}

DecodedEntry decodeWhole(ByteStream& archive, const EntryKey& key, WholeInflater& inflater,
                         InputBuffer& input, bool digest) {
    DecodedEntry decoded;
    if (key.method == kMethodStored) {
        decoded.data = uninitialised(key.compressedSize);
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
        decoded.data = uninitialised(key.uncompressedSize);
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
    if (digest) {
        decoded.digest = sha256(std::span(decoded.data.get(), decoded.size));
    }
    decoded.status = DecodedEntry::Status::Done;
    return decoded;
}

}  // namespace plugwell::PKZip
