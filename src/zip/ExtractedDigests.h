#pragma once

#include <cstddef>
#include <functional>
#include <unordered_map>

#include "platform/FileInfo.h"
#include "zip/Sha256.h"

namespace plugwell::PKZip {

// The SHA-256 of each file an extraction wrote, by the file's identity on disk, so that a check
// of those files right after need not read them again. A file counts as known only while it is
// as it was written: same device and inode, size, modification and change times. A later write
// to the same inode (two entries that one case-insensitive name stands for) replaces the record.
class ExtractedDigests {
public:
    // The file just written, as the file system describes it, and the digest of all that was
    // written to it.
    void record(const FileInfo& file, const Sha256Digest& digest);
    // Forgets the file: it is about to be written again.
    void forget(const FileInfo& file);
    // The digest of the file `file` describes, when it was recorded and has not changed since.
    const Sha256Digest* find(const FileInfo& file) const;
    std::size_t size() const { return m_files.size(); }

private:
    struct IdentityHash {
        std::size_t operator()(const FileIdentity& id) const {
            return std::hash<unsigned long long>()(static_cast<unsigned long long>(id.inode) * 31u +
                                                   static_cast<unsigned long long>(id.device));
        }
    };
    struct State {
        std::uint64_t size;
        FileTime modified;
        FileTime changed;
        bool operator==(const State&) const = default;
    };
    struct Known {
        State state;
        Sha256Digest digest;
    };
    static State stateOf(const FileInfo& file) { return {file.size, file.modified, file.changed}; }

    std::unordered_map<FileIdentity, Known, IdentityHash> m_files;
};

}  // namespace plugwell::PKZip
