#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "zip/ByteStream.h"
#include "zip/ReadAhead.h"
#include "zip/Sha256.h"
#include "zip/WholeEntry.h"
#include "zip/WholeInflater.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

// Copies an entry's data, stored or deflated, to a destination: small entries are decoded whole
// with libdeflate and written at once, large ones stream through zlib in bounded buffers, and
// with read-ahead the following entries are decoded on a second core meanwhile.
class EntryCopier {
public:
    enum class Result {
        Copied,
        // The data decodes to more than the header declares; at most the declared size was written.
        TooLarge,
    };

    // `end` is where the central directory starts. Read-ahead needs an archive that may be read
    // from two threads at once (a file or memory), and pays off for files. With `digest`, each
    // entry's SHA-256 is taken as it is decoded, on whichever core decodes it.
    EntryCopier(std::shared_ptr<ByteStream> archive, std::int64_t end, bool readAhead, bool digest);

    // Copies the data of the entry, which starts at the archive's position, and leaves the
    // position after it. `nextHeader` is where the following header starts; `crc` is the CRC-32
    // of what was written, `digest` its SHA-256 when the copier takes digests. Corrupt deflate
    // data raises zlib::zlibException as zlib reports it.
    Result copy(const ZipEntryHeader& entry, std::int64_t nextHeader, ByteSink& destination,
                std::uint32_t& crc, std::optional<Sha256Digest>& digest);

private:
    Result stream(const EntryKey& key, ByteSink& destination, std::uint32_t& crc,
                  std::optional<Sha256Digest>& digest);

    std::shared_ptr<ByteStream> m_archive;
    bool m_digest;
    std::unique_ptr<ReadAhead> m_ahead;
    WholeInflater m_inflater;
    InputBuffer m_input;
};

}  // namespace plugwell::PKZip
