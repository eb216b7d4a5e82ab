#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "zip/ByteStream.h"
#include "zip/Sha256.h"
#include "zip/WholeInflater.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

// Entries whose data and declared size are at most this are decoded in one call into memory;
// larger ones stream, so memory stays bounded whatever the archive.
inline constexpr std::uint32_t kWholeEntryLimit = 2u << 20;

// What an entry's data is known by: where it starts and what its header declares.
struct EntryKey {
    std::int64_t dataOffset = 0;
    std::uint32_t method = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;

    // The key of the entry whose local header is `header` and whose data starts at `dataOffset`.
    static EntryKey of(const ZipEntryHeader& header, std::int64_t dataOffset) {
        return {dataOffset, header.method, header.compressedSize, header.uncompressedSize};
    }
    bool operator==(const EntryKey&) const = default;
    // Stored or deflated, and small enough to be decoded whole.
    bool decodesWhole() const;
};

// Hands a decoded entry's buffer back to be used again for a later entry.
struct RecycledBuffer {
    std::size_t capacity = 0;
    void operator()(std::uint8_t* bytes) const;
};
using DecodedBytes = std::unique_ptr<std::uint8_t[], RecycledBuffer>;

// An entry's data decoded in memory.
struct DecodedEntry {
    enum class Status {
        Done,
        // More data than the header declares.
        TooLarge,
        // Not decoded here: the streaming decoder must run (large, damaged, or unreadable data).
        NeedsStream,
    };
    Status status = Status::NeedsStream;
    // Owns the bytes, unless they are a stored entry's data in place in the archive.
    DecodedBytes data;
    const std::uint8_t* start = nullptr;
    std::size_t size = 0;
    std::uint32_t crc = 0;
    std::optional<Sha256Digest> digest;  // when asked for

    std::span<const std::uint8_t> bytes() const { return {start, size}; }
};

// Scratch space for compressed data, grown as needed and never cleared (clearing costs a pass).
class InputBuffer {
public:
    std::span<std::uint8_t> get(std::size_t size);

private:
    std::unique_ptr<std::uint8_t[]> m_bytes;
    std::size_t m_capacity = 0;
};

// Reads the entry's data (up to the end of the archive) and decodes it whole, with its SHA-256
// too when `digest` is set. Data the archive holds in memory is decoded where it lies (a stored
// entry's result then points into the archive); otherwise `input` is scratch space for it, kept
// between calls. Never raises for damaged data: that is NeedsStream.
DecodedEntry decodeWhole(ByteStream& archive, const EntryKey& key, WholeInflater& inflater,
                         InputBuffer& input, bool digest);

// Takes the SHA-256 of entries decoded without it, all at once (of each that was decoded).
void digestEach(std::span<DecodedEntry> entries);

}  // namespace plugwell::PKZip
