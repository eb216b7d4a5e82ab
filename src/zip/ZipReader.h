#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zip/ByteStream.h"
#include "zip/EntryCopier.h"
#include "zip/ZipException.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {

// A local date and time as a DOS time stamp states it; fields are taken as stored, unchecked.
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;

    bool operator==(const LocalDateTime&) const = default;
};

// Walks an archive entry by entry through its local headers, from the one the first
// central-directory record points to up to the central directory, and copies each entry's data
// to a destination. A constructed reader stands on entry 0 with its header read, or has
// LastError -202 when the archive has no entries; construction raises ZipException otherwise.
class ZipReader {
public:
    // Uses the stream, positioned anywhere, and leaves it open.
    explicit ZipReader(std::shared_ptr<ByteStream> stream);
    // Opens the file read-only; the file system's failure propagates.
    explicit ZipReader(const std::filesystem::path& file);
    // Reads the archive from the bytes, which the reader keeps.
    explicit ZipReader(std::vector<std::uint8_t> data);
    virtual ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Releases the archive; the reader cannot be used afterwards.
    virtual void close();
    // Copies the current entry's data to the destination (nullptr skips it) and reads the next
    // header. False when there is no next entry or an error happened: LastError tells which.
    // Corrupt deflate data raises zlib::zlibException.
    virtual bool moveNext(ByteSink* destination);
    // Goes back to the first entry and walks forward until CurrentIndex equals the index; -1 walks
    // every header and tells whether the walk ended cleanly.
    virtual bool reset(std::int64_t index);

    // Compute and compare the CRC-32 of the data while copying it.
    bool validateChecksums = true;
    // Take the SHA-256 of the data while copying it (set before the first copy).
    bool digestContents = false;
    // The SHA-256 of the data the last MoveNext copied in full, with DigestContents.
    const std::optional<Sha256Digest>& copiedDigest() const { return m_copiedDigest; }

    const std::vector<std::uint8_t>& archiveComment() const { return m_archiveComment; }
    std::uint64_t count() const { return m_directoryFooter.thisRecordCount; }
    std::int64_t currentIndex() const { return m_index; }
    std::uint32_t currentMethod() const { return m_currentEntry.method; }
    std::optional<LocalDateTime> currentModificationDate() const;
    std::string currentName() const { return m_index < 0 ? std::string() : m_currentName; }
    std::uint64_t currentSize() const { return m_index < 0 ? 0 : m_currentEntry.compressedSize; }
    std::uint64_t currentUncompressedSize() const {
        return m_index < 0 ? 0 : m_currentEntry.uncompressedSize;
    }
    // The CRC-32 the entry declares, from its header or its data descriptor.
    std::uint32_t currentChecksum() const { return m_index < 0 ? 0 : m_currentEntry.checksum; }
    ReaderCode lastError() const { return m_lastError; }
    // What went wrong in plain words: the code's fixed message, or one that names a damaged ZIP64
    // record.
    std::string lastErrorMessage() const;
    // Where the current entry's local header starts, as central-directory records give it.
    std::int64_t currentHeaderOffset() const { return m_headerOffset; }
    // The end record (with the values of the ZIP64 end record, when there is one), and the
    // archive for reading records the walk itself does not look at.
    const ZipDirectoryFooter& directoryFooter() const { return m_directoryFooter; }
    ByteStream& archive() { return stream(); }

    static LocalDateTime convertDate(std::uint16_t date, std::uint16_t time);

protected:
    virtual bool readEntry(ByteSink* destination);
    virtual bool readHeader();

private:
    void open(std::shared_ptr<ByteStream> stream);
    bool resetTo(std::int64_t index);
    ByteStream& stream();
    void setError(ReaderCode code, const char* message = nullptr);
    // Where the central directory starts: the walk over the local headers ends there.
    std::int64_t directoryStart() const { return static_cast<std::int64_t>(m_directoryFooter.offset); }

    bool readFirstDirectoryRecord();
    bool findEntryFooter();
    bool loadDirectoryFooter();
    bool readZip64DirectoryFooter(std::int64_t locatorAt);
    static bool findDirectoryFooter(ByteStream& stream);
    static bool readDirectoryFooter(ByteStream& stream, ZipDirectoryFooter& footer);

    std::shared_ptr<ByteStream> m_stream;
    std::optional<std::filesystem::path> m_dataFile;
    std::shared_ptr<const std::vector<std::uint8_t>> m_data;
    ZipDirectoryFooter m_directoryFooter;
    bool m_isEmpty = false;
    std::vector<std::uint8_t> m_archiveComment;
    std::int64_t m_index = -1;
    ZipEntryHeader m_currentEntry;
    std::string m_currentName;
    std::vector<std::uint8_t> m_currentExtra;
    ReaderCode m_lastError = ReaderCode::None;
    const char* m_lastMessage = nullptr;  // none: the code's own

    // The last data-descriptor search: from where it started and where it found a signature.
    // A later search starting inside that span has the same answer, which keeps a walk over many
    // descriptor entries linear.
    std::int64_t m_footerSearchFrom = -1;
    std::int64_t m_footerFoundAt = -1;
    std::int64_t m_headerOffset = -1;
    std::unique_ptr<EntryCopier> m_copier;
    std::optional<Sha256Digest> m_copiedDigest;
};

}  // namespace plugwell::PKZip
