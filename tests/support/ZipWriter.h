#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell::test {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(std::string_view text);
std::string toString(const Bytes& bytes);

// Builds ZIP archives for tests: well-formed packages, and the broken forms a reader must reject.
// Entries are written in the order they are added; names are stored byte for byte as given.
//
//     ZipWriter zip;
//     zip.addDirectory("CSXS/");
//     zip.addDeflated("CSXS/manifest.xml", manifest);
//     zip.addStored("odd.bin", data).crc(0).dataDescriptor();
//     zip.write(folder / "Tone.zxp");
//
// ZIP64 forms are written on request, whatever the sizes: zip64() on an entry, zip64End() on the
// archive.
class ZipWriter {
public:
    // The end records of a ZIP64 archive as they are written (see zip64End).
    struct EndRecords {
        // The end record's counts, size and offset: 0xFFFF and 0xFFFFFFFF, which stand for the
        // ZIP64 end record's.
        std::uint16_t count = 0xFFFF;
        std::uint32_t size = 0xFFFFFFFF;
        std::uint32_t offset = 0xFFFFFFFF;
        // The ZIP64 end record.
        std::uint32_t signature = 0x06064B50;
        std::uint64_t recordSize = 44;  // of the record after this field
        std::uint64_t zip64ThisCount = 0;
        std::uint64_t zip64Count = 0;
        std::uint64_t zip64Size = 0;
        std::uint64_t zip64Offset = 0;
        // The locator.
        std::uint32_t locatorSignature = 0x07064B50;
        std::uint64_t recordOffset = 0;  // of the ZIP64 end record
    };

    // One entry's knobs; each returns the entry so that calls can be chained.
    class Entry {
    public:
        // Declares this CRC-32 instead of the data's real one.
        Entry& crc(std::uint32_t value);
        // Sets flag bit 3 and writes a signed data descriptor after the data. Without sizes in the
        // local header its CRC and sizes are 0 there (the usual streaming form).
        Entry& dataDescriptor(bool sizesInLocalHeader = false);
        // Declares another method; the data is written as it is (e.g. 12 over stored bytes).
        Entry& method(std::uint16_t value);
        // Flag bit 11: the name is UTF-8.
        Entry& utf8(bool on = true);
        // A wrong local-header signature.
        Entry& localSignature(std::uint32_t value);
        // A wrong data-descriptor signature (only with dataDescriptor()).
        Entry& descriptorSignature(std::uint32_t value);
        // Declares these sizes in the local header (and the descriptor) instead of the real ones;
        // with zip64() in its ZIP64 extended information, where they may exceed 32 bits.
        Entry& declaredSizes(std::uint64_t compressed, std::uint64_t uncompressed);
        // Writes the entry the ZIP64 way, as a writer may for any size: the local header's sizes
        // and the directory record's sizes and offset are 0xFFFFFFFF, and ZIP64 extended
        // information (header id 1) holds them; a data descriptor has 8-byte sizes.
        Entry& zip64();
        // Cuts that ZIP64 extended information to this many bytes of values, of the 16 written in
        // the local header and the 24 in the directory record; none leaves it out.
        Entry& zip64Cut(std::optional<std::size_t> localBytes, std::optional<std::size_t> directoryBytes);
        Entry& extra(std::string bytes);
        // DOS date and time words.
        Entry& modified(std::uint16_t date, std::uint16_t time);
        // The central directory's "made by" host (3 Unix, 0 DOS) and the Unix mode it records.
        Entry& madeBy(std::uint8_t host, std::uint32_t mode);

    private:
        friend class ZipWriter;
        std::string m_name;
        std::string m_payload;  // as written: compressed for deflate
        std::uint32_t m_size = 0;
        std::uint32_t m_crc = 0;
        std::uint16_t m_method = 0;
        std::uint16_t m_flag = 0;
        bool m_descriptor = false;
        bool m_sizesInLocalHeader = false;
        bool m_directory = false;
        std::uint32_t m_localSignature = 0x04034B50;
        std::uint32_t m_descriptorSignature = 0x08074B50;
        std::optional<std::uint64_t> m_declaredCompressed;
        std::optional<std::uint64_t> m_declaredSize;
        bool m_zip64 = false;
        std::optional<std::size_t> m_localZip64Bytes = 16;
        std::optional<std::size_t> m_directoryZip64Bytes = 24;
        std::string m_extra;
        std::uint16_t m_date = 0x5A21;  // 2025-01-01
        std::uint16_t m_time = 0x6000;  // 12:00:00
        std::uint8_t m_host = 3;
        std::optional<std::uint32_t> m_mode;
    };

    Entry& addStored(std::string name, std::string_view data);
    Entry& addDeflated(std::string name, std::string_view data);
    // A directory entry; a "/" is added to the name when it lacks one.
    Entry& addDirectory(std::string name);

    // The archive comment, stored as given.
    ZipWriter& comment(std::string bytes);
    // Bytes after the comment, which make the end record invalid.
    ZipWriter& trailing(std::string bytes);
    // Bytes before the first local header; offsets count them, as in a self-extracting archive.
    ZipWriter& prefix(std::string bytes);
    // A wrong signature for the first central-directory record.
    ZipWriter& directorySignature(std::uint32_t value);
    // Makes the first central-directory record point to this offset instead of the first header.
    ZipWriter& firstEntryOffset(std::uint32_t value);
    // Writes a ZIP64 end record and its locator between the central directory and the end record.
    // `change` may alter any of the records' fields, filled from the archive, before they are written.
    ZipWriter& zip64End(std::function<void(EndRecords&)> change = {});

    Bytes bytes() const;
    void write(const std::filesystem::path& file) const;

private:
    Entry& add(std::string name, std::string_view data, bool deflate);

    std::deque<Entry> m_entries;  // a deque keeps handed-out references valid
    std::string m_comment;
    std::string m_trailing;
    std::string m_prefix;
    std::uint32_t m_directorySignature = 0x02014B50;
    std::optional<std::uint32_t> m_firstEntryOffset;
    bool m_zip64End = false;
    std::function<void(EndRecords&)> m_changeEnd;
};

// A folder's contents at the top level of an archive, in name order.
ZipWriter packFolder(const std::filesystem::path& folder);

// Raw-deflate data as a ZIP entry stores it.
std::string deflateRaw(std::string_view data);

}  // namespace plugwell::test
