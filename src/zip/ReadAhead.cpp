#include "zip/ReadAhead.h"

#include <array>
#include <vector>

#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

namespace {

// Data held ahead of the caller (decoded, and the archive's pages it came from), and how many
// entries: with the caller's own entry and the buffers of both threads, peak memory stays well
// under 24 MiB. Half of it is enough for the walk ahead never to idle while the caller works.
constexpr std::size_t kAheadBytes = 4u << 20;
constexpr std::size_t kAheadEntries = 64;
// What one turn of read-ahead decodes before hashing it all: enough entries for the hash's two
// lanes to stay busy, few enough that the caller seldom waits for a whole turn.
constexpr std::uint64_t kBatchBytes = 256u << 10;

}  // namespace

ReadAhead::ReadAhead(std::shared_ptr<ByteStream> archive, std::int64_t end, bool digest)
    : m_archive(std::move(archive)), m_end(end), m_digest(digest) {
    m_thread = std::thread([this] { run(); });
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_workable.notify_all();
    m_thread.join();
}

bool ReadAhead::canWork() const {
    return m_next >= 0 && m_next < m_end && m_reserved < kAheadBytes && m_slots.size() < kAheadEntries;
}

bool ReadAhead::canResume() const {
    return canWork() && m_reserved <= kAheadBytes / 2 && m_slots.size() <= kAheadEntries / 2;
}

void ReadAhead::wakeAhead() {
    if (m_aheadWaits && canResume()) {
        m_aheadWaits = false;
        m_workable.notify_one();
    }
}

void ReadAhead::run() {
    WholeInflater inflater;
    InputBuffer input;
    std::unique_lock lock(m_mutex);
    for (;;) {
        while (!m_stop && canWork()) {
            workOne(lock, inflater, input);
        }
        if (m_stop) {
            return;
        }
        m_aheadWaits = true;
        m_workable.wait(lock, [this] { return m_stop || (!m_aheadWaits && canWork()); });
        m_aheadWaits = false;
    }
}

std::optional<EntryKey> ReadAhead::claim(std::unique_lock<std::mutex>& lock) {
    const std::int64_t at = m_next;
    std::array<std::uint8_t, ZipEntryHeader::kSize> bytes{};
    std::vector<std::uint8_t> extra;
    lock.unlock();
    bool read = false;
    try {
        read = m_archive->readAtOffset(at, bytes) == bytes.size();
        // The extra field matters for ZIP64 sizes and for the width of a data descriptor's.
        const ZipEntryHeader fixed = ZipEntryHeader::decode(bytes.data());
        if (read && (fixed.hasDataDescriptor() || fixed.compressedSize == kZip64Value ||
                     fixed.uncompressedSize == kZip64Value)) {
            extra.resize(fixed.extraLength);
            read = m_archive->readAtOffset(fixed.dataOffset(at) - fixed.extraLength, extra) == extra.size();
        }
    } catch (...) {
        read = false;
    }
    lock.lock();
    if (m_next != at) {
        return std::nullopt;  // the caller moved the walk meanwhile
    }
    ZipEntryHeader header = ZipEntryHeader::decode(bytes.data());
    // A header the walk cannot pass on its own (damage, or sizes only in a data descriptor) ends
    // it; the caller's own walk tells what is wrong there.
    if (!read || !header.isValid() || !header.readZip64(extra) ||
        (header.hasDataDescriptor() && header.compressedSize == 0) ||
        (header.zip64 && header.compressedSize > static_cast<std::uint64_t>(m_archive->length()))) {
        m_next = -1;
        return std::nullopt;
    }
    const EntryKey key = EntryKey::of(header, header.dataOffset(at));
    m_next = key.dataOffset + static_cast<std::int64_t>(key.compressedSize) + header.descriptorSize();
    if (key.compressedSize == 0 || m_slots.contains(key.dataOffset)) {
        return std::nullopt;
    }
    Slot& slot = m_slots[key.dataOffset];
    slot.key = key;
    if (!key.decodesWhole()) {
        slot.done = true;  // NeedsStream: the caller streams it
        return std::nullopt;
    }
    slot.reserved = static_cast<std::size_t>(key.compressedSize) + key.uncompressedSize;
    m_reserved += slot.reserved;
    return key;
}

void ReadAhead::workOne(std::unique_lock<std::mutex>& lock, WholeInflater& inflater, InputBuffer& input) {
    // Entries hashed together take little more than one: SHA-256 rounds wait on each other. A few
    // at a time keep both of the hash's lanes busy whatever their sizes.
    std::array<EntryKey, kBatchEntries> keys{};
    std::size_t claimed = 0;
    std::uint64_t bytes = 0;
    do {
        const std::optional<EntryKey> key = claim(lock);
        if (key) {
            keys[claimed++] = *key;
            bytes += key->uncompressedSize;
        }
    } while (m_digest && claimed < keys.size() && bytes < kBatchBytes && canWork());
    if (claimed == 0) {
        return;
    }
    lock.unlock();
    std::array<DecodedEntry, kBatchEntries> decoded;
    for (std::size_t i = 0; i < claimed; ++i) {
        try {
            decoded[i] = decodeWhole(*m_archive, keys[i], inflater, input, false);
        } catch (...) {
            decoded[i] = DecodedEntry{};  // the caller decodes it again and meets the error itself
        }
    }
    if (m_digest) {
        digestEach(std::span(decoded.data(), claimed));
    }
    lock.lock();
    for (std::size_t i = 0; i < claimed; ++i) {
        publish(keys[i].dataOffset, std::move(decoded[i]));
    }
    m_changed.notify_all();
}

void ReadAhead::publish(std::int64_t dataOffset, DecodedEntry decoded) {
    const auto it = m_slots.find(dataOffset);
    it->second.result = std::move(decoded);
    it->second.done = true;
    if (it->second.abandoned) {
        erase(it);
    }
}

void ReadAhead::erase(std::map<std::int64_t, Slot>::iterator slot) {
    m_reserved -= slot->second.reserved;
    m_slots.erase(slot);
}

void ReadAhead::restartAt(std::int64_t header) {
    for (auto it = m_slots.begin(); it != m_slots.end();) {
        if (it->second.done) {
            erase(it++);
        } else {
            it->second.abandoned = true;
            ++it;
        }
    }
    m_next = header;
}

std::optional<DecodedEntry> ReadAhead::take(const EntryKey& key, std::int64_t nextHeader) {
    std::unique_lock lock(m_mutex);
    // Entries before this one were skipped by the caller.
    for (auto it = m_slots.begin(); it != m_slots.end() && it->first < key.dataOffset;) {
        if (it->second.done) {
            erase(it++);
        } else {
            it->second.abandoned = true;
            ++it;
        }
    }
    auto it = m_slots.find(key.dataOffset);
    if (it == m_slots.end() || it->second.abandoned || !(it->second.key == key)) {
        // Not reached yet, or the walk went another way: the caller decodes this entry and the
        // walk goes on after it.
        if (it != m_slots.end() && it->second.done) {
            erase(it);
        } else if (it != m_slots.end()) {
            it->second.abandoned = true;
        }
        if (m_next < 0 || m_next <= key.dataOffset || it != m_slots.end()) {
            restartAt(nextHeader);
        }
        wakeAhead();
        return std::nullopt;
    }
    while (!it->second.done) {
        if (canWork()) {
            workOne(lock, m_callerInflater, m_callerInput);
        } else {
            m_changed.wait(lock);
        }
        it = m_slots.find(key.dataOffset);
    }
    std::optional<DecodedEntry> result;
    if (it->second.result.status != DecodedEntry::Status::NeedsStream) {
        result = std::move(it->second.result);
    }
    erase(it);
    wakeAhead();
    return result;
}

}  // namespace plugwell::PKZip
