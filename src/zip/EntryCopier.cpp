/*
 * Copies one entry's data to a sink by the cheapest route available. copy builds the entry's key
 * from its header and the archive's position, and moves the position past the data first. It then
 * takes a result that read-ahead decoded on another thread, else decodes a decodesWhole entry in
 * memory, else falls back to stream. stream feeds zlib in chunks, either from a view of in-memory
 * bytes or from reads. Each route reports a CRC-32 and, when asked, a SHA-256.
 */
#include "zip/EntryCopier.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include <zlib.h>

#include "zip/Crc32.h"
#include "zip/Zlib.h"

namespace plugwell::PKZip {

namespace {

// Buffers of the streaming path: large enough that a write or a read is rarely short of work.
constexpr std::size_t kStreamChunk = 256u << 10;

// A raw-deflate zlib stream, ended on every way out.
class RawInflateStream {
public:
    RawInflateStream() {
        // Negative window bits select raw deflate with a 32 KiB window, since ZIP data carries no
        // zlib header.
        const int result = ::inflateInit2(&m_stream, -15);
        if (result != Z_OK) {
            throw zlib::ZlibException(result, m_stream.msg);
        }
    }
    // Ending in the destructor frees zlib's state also when a sink write or a zlib error throws
    // mid-entry.
    ~RawInflateStream() { ::inflateEnd(&m_stream); }
    RawInflateStream(const RawInflateStream&) = delete;
    RawInflateStream& operator=(const RawInflateStream&) = delete;
    z_stream& operator*() { return m_stream; }

private:
    z_stream m_stream{};
};

}  // namespace

EntryCopier::EntryCopier(std::shared_ptr<ByteStream> archive, std::int64_t end, bool readAhead, bool digest)
    : m_archive(std::move(archive)), m_digest(digest) {
    if (readAhead) {
        m_ahead = std::make_unique<ReadAhead>(m_archive, end, digest);
    }
}

EntryCopier::Result EntryCopier::copy(const ZipEntryHeader& entry, std::int64_t nextHeader,
                                      ByteSink& destination, std::uint32_t& crc,
                                      std::optional<Sha256Digest>& digest) {
    ByteStream& archive = *m_archive;
    const EntryKey key = EntryKey::of(entry, archive.position());
    // Where the data ends, or the archive if it ends first.
    const auto left =
        static_cast<std::uint64_t>(std::max<std::int64_t>(0, archive.length() - key.dataOffset));
    // The position is set before any route runs, so the caller finds it after the data whichever
    // route decodes it.
    archive.setPosition(key.dataOffset + static_cast<std::int64_t>(std::min(key.compressedSize, left)));
    std::optional<DecodedEntry> decoded;
    if (m_ahead != nullptr) {
        decoded = m_ahead->take(key, nextHeader);
    }
    // Read-ahead may have nothing for this entry; then an entry that decodes whole is decoded
    // here.
    if (!decoded && key.decodesWhole()) {
        decoded = decodeWhole(archive, key, m_inflater, m_input, m_digest);
    }
    if (decoded && decoded->status == DecodedEntry::Status::TooLarge) {
        return Result::TooLarge;
    }
    if (decoded && decoded->status == DecodedEntry::Status::Done) {
        crc = decoded->crc;
        digest = decoded->digest;
        if (decoded->size > 0) {
            destination.write(decoded->bytes());
        }
        archive.passed(archive.position());
        return Result::Copied;
    }
    // Any other outcome, including no decoded result at all, falls back to streaming.
    return stream(key, destination, crc, digest);
}

EntryCopier::Result EntryCopier::stream(const EntryKey& key, ByteSink& destination, std::uint32_t& crc,
                                        std::optional<Sha256Digest>& digest) {
    ByteStream& archive = *m_archive;
    // Data the archive holds in memory is decoded where it lies; otherwise it is read in chunks.
    const std::optional<std::span<const std::uint8_t>> inPlace = archive.view(
        key.dataOffset, static_cast<std::size_t>(std::min<std::uint64_t>(key.compressedSize, SIZE_MAX)));
    // Buffers are allocated only for the path that uses them: no input buffer for in-place data,
    // no output buffer for stored data.
    std::vector<std::uint8_t> input(inPlace ? 0 : kStreamChunk);
    std::vector<std::uint8_t> output(key.method == kMethodStored ? 0 : kStreamChunk);
    std::optional<RawInflateStream> inflater;
    if (key.method != kMethodStored) {
        inflater.emplace();
    }
    crc = 0;
    std::optional<Sha256> hash;
    if (m_digest) {
        hash.emplace();
    }
    std::uint64_t written = 0;
    // Hands on decoded bytes up to the declared size; false once more arrive.
    const auto deliver = [&](std::span<const std::uint8_t> data) {
        // For example, with 100 declared, 90 written and 30 arriving, only 10 are written and
        // false signals TooLarge.
        const bool fits = written + data.size() <= key.uncompressedSize;
        if (!fits) {
            data = data.first(static_cast<std::size_t>(key.uncompressedSize - written));
        }
        if (!data.empty()) {
            crc = fastCrc32(data, crc);
            if (hash) {
                hash->update(data);
            }
            destination.write(data);
            written += data.size();
        }
        return fits;
    };
    std::uint64_t consumed = 0;
    int result = Z_OK;
    // The loop stops once the declared compressed bytes are consumed or deflate reports its end;
    // it also stops below when the archive yields no more bytes.
    while (consumed < key.compressedSize && result != Z_STREAM_END) {
        // Every chunk before has been decoded and handed on.
        archive.passed(key.dataOffset + static_cast<std::int64_t>(consumed));
        const auto wanted = static_cast<std::size_t>(
            std::min<std::uint64_t>(key.compressedSize - consumed, static_cast<std::uint64_t>(kStreamChunk)));
        std::span<const std::uint8_t> chunk;
        if (inPlace) {
            // The view may be shorter than declared at the archive's end, so the offset is clamped
            // and an exhausted view gives an empty chunk.
            chunk = inPlace->subspan(std::min(static_cast<std::size_t>(consumed), inPlace->size()));
            chunk = chunk.first(std::min(chunk.size(), wanted));
        } else {
            chunk = std::span(input).first(archive.readAtOffset(
                key.dataOffset + static_cast<std::int64_t>(consumed), std::span(input).first(wanted)));
        }
        if (chunk.empty()) {
            break;
        }
        consumed += chunk.size();
        if (!inflater) {
            if (!deliver(chunk)) {
                return Result::TooLarge;
            }
            continue;
        }
        z_stream& z = **inflater;
        // zlib only reads its input.
        z.next_in = const_cast<std::uint8_t*>(chunk.data());
        z.avail_in = static_cast<uInt>(chunk.size());
        // Inflation repeats while a call fills the whole output buffer, since zlib may hold more
        // output for the same input.
        do {
            z.next_out = output.data();
            z.avail_out = static_cast<uInt>(output.size());
            result = ::inflate(&z, Z_NO_FLUSH);
            if (!deliver(std::span(output).first(output.size() - z.avail_out))) {
                return Result::TooLarge;
            }
        } while (result == Z_OK && z.avail_out == 0);
        // A stream cut short is no error here: its data ends early and the CRC tells.
        if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) {
            throw zlib::ZlibException(result, z.msg);
        }
    }
    // Without hashing, `digest` is left as the caller passed it.
    if (hash) {
        digest = hash->finish();
    }
    return Result::Copied;
}

}  // namespace plugwell::PKZip
