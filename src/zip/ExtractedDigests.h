#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <unordered_map>

#include "zip/Sha256.h"

namespace plugwell::PKZip {

// The SHA-256 of each file an extraction wrote, by the file's identity on disk, so that a check
// of those files right after need not read them again. A file counts as known only while it is
// as it was written: same device and inode, size, modification and change times. A later write
// to the same inode (two entries that one case-insensitive name stands for) replaces the record.
class ExtractedDigests {
public:
    // The file just written, as fstat describes it, and the digest of all that was written to it.
    void record(const struct stat& file, const Sha256Digest& digest);
    // Forgets the file: it is about to be written again.
    void forget(const struct stat& file);
    // The digest of the file `file` describes, when it was recorded and has not changed since.
    const Sha256Digest* find(const struct stat& file) const;
    std::size_t size() const { return m_files.size(); }

private:
    struct Identity {
        dev_t device;
        ino_t inode;
        bool operator==(const Identity&) const = default;
    };
    struct IdentityHash {
        std::size_t operator()(const Identity& id) const {
            return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 31u +
                                                   static_cast<unsigned long long>(id.device));
        }
    };
    struct State {
        off_t size;
        long long modifiedSeconds;
        long modifiedNanoseconds;
        long long changedSeconds;
        long changedNanoseconds;
        bool operator==(const State&) const = default;
    };
    struct Known {
        State state;
        Sha256Digest digest;
    };
    static State stateOf(const struct stat& file);

    std::unordered_map<Identity, Known, IdentityHash> m_files;
};

}  // namespace plugwell::PKZip
