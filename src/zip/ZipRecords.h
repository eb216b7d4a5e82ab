#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

// The on-disk records of a ZIP archive as the reader takes them. All fields are little-endian
// and unsigned in the file. Each record's `decode` is the one place its fields' layout is
// written, and its `readZip64` the one place where ZIP64 values replace the fields that stand for
// them; every reader of a record goes through both.
namespace plugwell::PKZip {

inline constexpr std::uint32_t kEntryHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kEntryFooterSignature = 0x08074B50;
inline constexpr std::uint32_t kDirectoryHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kDirectoryFooterSignature = 0x06054B50;
inline constexpr std::uint32_t kZip64DirectoryFooterSignature = 0x06064B50;
inline constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;

// A 16-bit count or 32-bit size or offset with every bit set stands for a value that only a
// ZIP64 record holds.
inline constexpr std::uint16_t kZip64Count = 0xFFFF;
inline constexpr std::uint32_t kZip64Value = 0xFFFFFFFF;

// General-purpose flag bits the reader looks at.
inline constexpr std::uint16_t kFlagDataDescriptor = 8;
inline constexpr std::uint16_t kFlagUtf8Name = 2048;

inline constexpr std::uint32_t kMethodStored = 0;
inline constexpr std::uint32_t kMethodDeflate = 8;

// The system that made an entry, as the directory records it.
inline constexpr std::uint32_t kHostUnix = 3;

// The data descriptor, in the form that begins with its signature. An entry whose local header
// carries ZIP64 extended information has 8-byte sizes here.
struct ZipEntryFooter {
    static constexpr int kSize = 16;
    static constexpr int kZip64Size = 24;
    std::uint32_t signature = 0;
    std::uint32_t checksum = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;

    // From kSize bytes, or kZip64Size with `zip64`.
    static ZipEntryFooter decode(const std::uint8_t* bytes, bool zip64 = false);
    bool isValid() const { return signature == kEntryFooterSignature; }
};

// The local file header; the name, the extra field and the data follow it.
struct ZipEntryHeader {
    static constexpr int kSize = 30;
    std::uint32_t signature = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flag = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t checksum = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    // The extra field holds ZIP64 extended information (see readZip64).
    bool zip64 = false;

    // From kSize bytes.
    static ZipEntryHeader decode(const std::uint8_t* bytes);
    // Takes the sizes stored as kZip64Value from the ZIP64 extended information in `extra`, the
    // header's extra field. False when a size is not there: the header is damaged.
    bool readZip64(std::span<const std::uint8_t> extra);
    bool isValid() const { return signature == kEntryHeaderSignature; }
    // The sizes and CRC-32 follow the data, in a data descriptor.
    bool hasDataDescriptor() const { return (flag & kFlagDataDescriptor) != 0; }
    // How many bytes the data descriptor after the data takes, 0 without one.
    std::int64_t descriptorSize() const {
        if (!hasDataDescriptor()) {
            return 0;
        }
        return zip64 ? ZipEntryFooter::kZip64Size : ZipEntryFooter::kSize;
    }
    bool hasUtf8Name() const { return (flag & kFlagUtf8Name) != 0; }
    // Where the data starts when the header starts at `headerOffset`.
    std::int64_t dataOffset(std::int64_t headerOffset) const {
        return headerOffset + kSize + nameLength + extraLength;
    }
};

// A central-directory file header; its name, extra field and comment follow it.
struct ZipDirectoryHeader {
    static constexpr int kSize = 46;
    std::uint32_t signature = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint16_t flag = 0;
    std::uint16_t method = 0;
    std::uint16_t modTime = 0;
    std::uint16_t modDate = 0;
    std::uint32_t checksum = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint64_t offset = 0;  // of the entry's local header

    // From kSize bytes.
    static ZipDirectoryHeader decode(const std::uint8_t* bytes);
    // Takes the sizes and the offset stored as kZip64Value from the ZIP64 extended information in
    // `extra`, the record's extra field. False when one is not there: the record is damaged.
    bool readZip64(std::span<const std::uint8_t> extra);
    // Where the extra field starts within the whole record.
    std::size_t extraOffset() const { return static_cast<std::size_t>(kSize) + nameLength; }
    bool isValid() const { return signature == kDirectoryHeaderSignature; }
    // The whole record with its name, extra field and comment.
    std::size_t recordSize() const {
        return static_cast<std::size_t>(kSize) + nameLength + extraLength + commentLength;
    }
    std::uint32_t hostSystem() const { return versionMadeBy >> 8; }
    // The file's Unix mode (type and permission bits), when the host system is Unix.
    std::uint32_t unixMode() const { return externalAttributes >> 16; }
};

// The ZIP64 end-of-central-directory record, which holds the end record's counts, size and
// offset at full width; the locator points to it.
struct Zip64DirectoryFooter {
    static constexpr int kSize = 56;
    // recordSize counts the record from the field after it on: this many bytes, and any
    // extensible data after them.
    static constexpr std::uint64_t kSizeCountedFrom = 12;
    static constexpr std::uint64_t kFixedRecordSize = kSize - kSizeCountedFrom;
    std::uint32_t signature = 0;
    std::uint64_t recordSize = 0;
    std::uint16_t versionMadeBy = 0;
    std::uint16_t versionNeeded = 0;
    std::uint32_t thisDisk = 0;
    std::uint32_t firstDisk = 0;
    std::uint64_t thisRecordCount = 0;
    std::uint64_t recordCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t offset = 0;  // of the central directory

    // From kSize bytes.
    static Zip64DirectoryFooter decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kZip64DirectoryFooterSignature; }
};

// The ZIP64 end-of-central-directory locator, right before the end record.
struct Zip64DirectoryLocator {
    static constexpr int kSize = 20;
    std::uint32_t signature = 0;
    std::uint32_t footerDisk = 0;
    std::uint64_t footerOffset = 0;  // of the ZIP64 end record
    std::uint32_t diskCount = 0;

    // From kSize bytes.
    static Zip64DirectoryLocator decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kZip64LocatorSignature; }
};

// The end-of-central-directory record; the archive comment follows it to the end of the file.
// Disks, counts, size and offset are held at full width, for readZip64.
struct ZipDirectoryFooter {
    static constexpr int kSize = 22;
    std::uint32_t signature = 0;
    std::uint32_t thisDisk = 0;
    std::uint32_t firstDisk = 0;
    std::uint64_t thisRecordCount = 0;
    std::uint64_t recordCount = 0;
    std::uint64_t directorySize = 0;
    std::uint64_t offset = 0;  // of the central directory
    std::uint16_t commentLength = 0;

    // From kSize bytes.
    static ZipDirectoryFooter decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kDirectoryFooterSignature; }
    // Some field stands for a value of a ZIP64 end record.
    bool hasZip64Values() const;
    // Takes the disks, counts, size and offset from the ZIP64 end record. False when the two
    // records disagree (a field that does not stand for a ZIP64 value differs), when the counts or
    // the disks contradict each other, or when the directory is too small for its records.
    bool readZip64(const Zip64DirectoryFooter& record);
};

}  // namespace plugwell::PKZip
