#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "zip/ByteStream.h"
#include "zip/WholeEntry.h"

namespace plugwell::PKZip {

// Decodes the entries after the current one on a second core while the caller writes (or checks)
// the current one. It walks the local headers ahead on its own and keeps what it decoded, keyed
// by where the data starts and what the header declares; the caller takes an entry's result or,
// when there is none, decodes the entry itself. Nothing it does is visible: it only reads, it
// never raises, and a result is used only for an entry whose header matches, so results and the
// first error stay exactly those of a plain sequential walk.
class ReadAhead {
public:
    // `end` is where the central directory starts: the walk stops there. With `digest`, each
    // entry's SHA-256 is taken too.
    ReadAhead(std::shared_ptr<ByteStream> archive, std::int64_t end, bool digest);
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The decoded data of the entry, when it was decoded ahead; none means the caller decodes it.
    // `nextHeader` is where the following entry's header starts: the walk goes on from there.
    // While a result is still being made, the caller decodes further entries instead of idling.
    std::optional<DecodedEntry> take(const EntryKey& key, std::int64_t nextHeader);

private:
    struct Slot {
        EntryKey key;
        bool done = false;
        // The caller passed this entry by while it was being decoded.
        bool abandoned = false;
        std::size_t reserved = 0;
        DecodedEntry result;
    };

    static constexpr std::size_t kBatchEntries = 8;

    void run();
    bool canWork() const;
    // Whether the walk ahead, once it stopped at its bounds, should start again: only once half the
    // room is free, so that it runs in batches instead of waking for every entry the caller takes.
    bool canResume() const;
    // Wakes the walk ahead when it waits and may go on; called with the lock held.
    void wakeAhead();
    // Walks one header on and decodes its entry (a few when hashing); called and returns with the
    // lock held.
    void workOne(std::unique_lock<std::mutex>& lock, WholeInflater& inflater, InputBuffer& input);
    // Walks one header on and makes the slot of an entry to decode here: its key, or none when
    // there is nothing to decode. Called and returns with the lock held.
    std::optional<EntryKey> claim(std::unique_lock<std::mutex>& lock);
    // Hands a decoded entry to its slot (which the caller may have left meanwhile).
    void publish(std::int64_t dataOffset, DecodedEntry decoded);
    void restartAt(std::int64_t header);
    void erase(std::map<std::int64_t, Slot>::iterator slot);

    std::shared_ptr<ByteStream> m_archive;
    const std::int64_t m_end;
    const bool m_digest;
    std::mutex m_mutex;
    std::condition_variable m_changed;   // a result is done: the caller may be waiting for it
    std::condition_variable m_workable;  // the walk ahead waits on this while it has no room
    bool m_aheadWaits = false;
    std::map<std::int64_t, Slot> m_slots;  // by data offset
    std::size_t m_reserved = 0;
    std::int64_t m_next = -1;  // the next header to walk; -1: the walk has stopped
    bool m_stop = false;
    WholeInflater m_callerInflater;
    InputBuffer m_callerInput;
    std::thread m_thread;
};

}  // namespace plugwell::PKZip
