/*
 * Decodes small stored or deflated entries whole in memory and takes their CRC-32, and their
 * SHA-256 when asked. Buffers for decoded data come from a process-wide pool: the RecycledBuffer
 * deleter of DecodedBytes hands them back through give. decodeWhole views the archive's bytes in
 * place when it can. Otherwise it reads deflated data into the caller's InputBuffer and stored
 * data into a pool buffer. Digests left for later are taken in one batch by digestEach through
 * sha256Each.
 */
#include "zip/WholeEntry.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "zip/Crc32.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

namespace {

// Left uninitialised: it is written over in full before it is read.
std::unique_ptr<std::uint8_t[]> uninitialised(std::size_t size) {
    // At least one byte, so a size of zero still gets a real pointer.
    return std::unique_ptr<std::uint8_t[]>(new std::uint8_t[std::max<std::size_t>(size, 1)]);
}

// Decoded entries' buffers of at least this size are kept when freed and used again: a fresh one
// costs the kernel a page fault for every 4 KiB written, about a tenth of what decoding costs.
constexpr std::size_t kRecycledFrom = 64u << 10;
// What is kept in all, so that memory stays bounded.
constexpr std::size_t kRecycledInAll = 4u << 20;

class BufferPool {
public:
    // A buffer of at least `size` bytes, left uninitialised.
    DecodedBytes take(std::size_t size) {
        // Small buffers bypass the pool and get their exact size; give deletes them when they come
        // back.
        if (size < kRecycledFrom) {
            const std::size_t capacity = std::max<std::size_t>(size, 1);
            return DecodedBytes(new std::uint8_t[capacity], RecycledBuffer{capacity});
        }
        {
            const std::lock_guard lock(m_mutex);
            // The smallest that fits, so that large buffers stay for large entries.
            auto best = m_kept.end();
            // A linear scan is enough: 4 MiB kept in 64 KiB or larger buffers is at most 64
            // entries.
            for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
                if (it->capacity >= size && (best == m_kept.end() || it->capacity < best->capacity)) {
                    best = it;
                }
            }
            if (best != m_kept.end()) {
                const Kept found = *best;
                m_kept.erase(best);
                m_keptBytes -= found.capacity;
                return DecodedBytes(found.bytes, RecycledBuffer{found.capacity});
            }
        }
        // Rounded up, so that the buffer fits more of the entries that come later.
        const std::size_t capacity = (size + kRecycledFrom - 1) / kRecycledFrom * kRecycledFrom;
        return DecodedBytes(new std::uint8_t[capacity], RecycledBuffer{capacity});
    }

    void give(std::uint8_t* bytes, std::size_t capacity) {
        if (capacity >= kRecycledFrom) {
            const std::lock_guard lock(m_mutex);
            // A buffer that would push the total past the cap is freed instead of kept.
            if (m_keptBytes + capacity <= kRecycledInAll) {
                m_kept.push_back({bytes, capacity});
                m_keptBytes += capacity;
                return;
            }
        }
        delete[] bytes;
    }

private:
    struct Kept {
        std::uint8_t* bytes;
        std::size_t capacity;
    };
    std::mutex m_mutex;
    std::vector<Kept> m_kept;
    std::size_t m_keptBytes = 0;
};

// Never destroyed: a buffer may come back while the program ends.
BufferPool& pool() {
    static BufferPool* const buffers = new BufferPool;
    return *buffers;
}

}  // namespace

void RecycledBuffer::operator()(std::uint8_t* bytes) const {
    pool().give(bytes, capacity);
}

bool EntryKey::decodesWhole() const {
    return (method == kMethodStored || method == kMethodDeflate) && compressedSize <= kWholeEntryLimit &&
           uncompressedSize <= kWholeEntryLimit;
}

std::span<std::uint8_t> InputBuffer::get(std::size_t size) {
    // Only grows and is never shrunk, so the largest size asked for stays allocated.
    if (size > m_capacity) {
        m_bytes = uninitialised(size);
        m_capacity = size;
    }
    return {m_bytes.get(), size};
}

DecodedEntry decodeWhole(ByteStream& archive, const EntryKey& key, WholeInflater& inflater,
                         InputBuffer& input, bool digest) {
    DecodedEntry decoded;
    const auto compressedSize = static_cast<std::size_t>(key.compressedSize);
    // No copy is needed when the archive holds the range in memory.
    const std::optional<std::span<const std::uint8_t>> inPlace = archive.view(key.dataOffset, compressedSize);
    if (key.method == kMethodStored) {
        if (inPlace) {
            decoded.start = inPlace->data();
            decoded.size = inPlace->size();
        } else {
            decoded.data = pool().take(compressedSize);
            decoded.start = decoded.data.get();
            // Near the end of the archive the read may return fewer bytes than asked; the size is
            // what was actually read.
            decoded.size =
                archive.readAtOffset(key.dataOffset, std::span(decoded.data.get(), compressedSize));
        }
        // A stored entry with more bytes than its declared size is rejected before any checksum is
        // taken.
        if (decoded.size > key.uncompressedSize) {
            decoded.status = DecodedEntry::Status::TooLarge;
            decoded.data.reset();
            decoded.start = nullptr;
            return decoded;
        }
    } else {
        std::span<const std::uint8_t> compressed;
        if (inPlace) {
            compressed = *inPlace;
        } else {
            const std::span<std::uint8_t> scratch = input.get(compressedSize);
            // Only the bytes actually read go to the inflater.
            compressed = scratch.first(archive.readAtOffset(key.dataOffset, scratch));
        }
        const auto uncompressedSize = static_cast<std::size_t>(key.uncompressedSize);
        // The output holds exactly the declared size, so data that decodes to more comes back as
        // TooLarge.
        decoded.data = pool().take(uncompressedSize);
        switch (inflater.inflate(compressed, std::span(decoded.data.get(), uncompressedSize), decoded.size)) {
            case WholeInflater::Result::Done:
                decoded.start = decoded.data.get();
                break;
            case WholeInflater::Result::TooLarge:
                decoded.status = DecodedEntry::Status::TooLarge;
                decoded.data.reset();
                return decoded;
            // The status stays NeedsStream, so the streaming decoder reports the damage.
            case WholeInflater::Result::Damaged:
                decoded.data.reset();
                return decoded;
        }
    }
    // Both the stored and deflated paths reach here with start and size set.
    decoded.crc = fastCrc32(decoded.bytes());
    if (digest) {
        decoded.digest = sha256(decoded.bytes());
    }
    decoded.status = DecodedEntry::Status::Done;
    return decoded;
}

// Only entries that decoded get a digest; `done` maps each result back to its entry.
void digestEach(std::span<DecodedEntry> entries) {
    std::vector<std::span<const std::uint8_t>> messages;
    std::vector<DecodedEntry*> done;
    for (DecodedEntry& entry : entries) {
        if (entry.status == DecodedEntry::Status::Done) {
            messages.push_back(entry.bytes());
            done.push_back(&entry);
        }
    }
    std::vector<Sha256Digest> digests(messages.size());
    sha256Each(messages, digests);
    for (std::size_t i = 0; i < done.size(); ++i) {
        done[i]->digest = digests[i];
    }
}

}  // namespace plugwell::PKZip
