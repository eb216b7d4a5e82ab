#pragma once

#include <cstddef>
#include <cstdint>

// The on-disk records of a ZIP archive as the reader takes them. All fields are little-endian
// and unsigned in the file. Each record's `decode` is the one place its fields' layout is
// written; every reader of a record goes through it.
namespace plugwell::PKZip {

inline constexpr std::uint32_t kEntryHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t kEntryFooterSignature = 0x08074B50;
inline constexpr std::uint32_t kDirectoryHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t kDirectoryFooterSignature = 0x06054B50;

// General-purpose flag bits the reader looks at.
inline constexpr std::uint16_t kFlagDataDescriptor = 8;
inline constexpr std::uint16_t kFlagUtf8Name = 2048;

inline constexpr std::uint32_t kMethodStored = 0;
inline constexpr std::uint32_t kMethodDeflate = 8;

// The system that made an entry, as the directory records it.
inline constexpr std::uint32_t kHostUnix = 3;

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
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;

    // From kSize bytes.
    static ZipEntryHeader decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kEntryHeaderSignature; }
    // The sizes and CRC-32 follow the data, in a data descriptor.
    bool hasDataDescriptor() const { return (flag & kFlagDataDescriptor) != 0; }
    bool hasUtf8Name() const { return (flag & kFlagUtf8Name) != 0; }
    // Where the data starts when the header starts at `headerOffset`.
    std::int64_t dataOffset(std::int64_t headerOffset) const {
        return headerOffset + kSize + nameLength + extraLength;
    }
};

// The data descriptor, in the form that begins with its signature.
struct ZipEntryFooter {
    static constexpr int kSize = 16;
    std::uint32_t signature = 0;
    std::uint32_t checksum = 0;
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;

    // From kSize bytes.
    static ZipEntryFooter decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kEntryFooterSignature; }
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
    std::uint32_t compressedSize = 0;
    std::uint32_t uncompressedSize = 0;
    std::uint16_t nameLength = 0;
    std::uint16_t extraLength = 0;
    std::uint16_t commentLength = 0;
    std::uint16_t diskNumber = 0;
    std::uint16_t internalAttributes = 0;
    std::uint32_t externalAttributes = 0;
    std::uint32_t offset = 0;  // of the entry's local header

    // From kSize bytes.
    static ZipDirectoryHeader decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kDirectoryHeaderSignature; }
    // The whole record with its name, extra field and comment.
    std::size_t recordSize() const {
        return static_cast<std::size_t>(kSize) + nameLength + extraLength + commentLength;
    }
    std::uint32_t hostSystem() const { return versionMadeBy >> 8; }
    // The file's Unix mode (type and permission bits), when the host system is Unix.
    std::uint32_t unixMode() const { return externalAttributes >> 16; }
};

// The end-of-central-directory record; the archive comment follows it to the end of the file.
struct ZipDirectoryFooter {
    static constexpr int kSize = 22;
    std::uint32_t signature = 0;
    std::uint16_t thisDisk = 0;
    std::uint16_t firstDisk = 0;
    std::uint16_t thisRecordCount = 0;
    std::uint16_t recordCount = 0;
    std::uint32_t directorySize = 0;
    std::uint32_t offset = 0;  // of the central directory
    std::uint16_t commentLength = 0;

    // From kSize bytes.
    static ZipDirectoryFooter decode(const std::uint8_t* bytes);
    bool isValid() const { return signature == kDirectoryFooterSignature; }
};

}  // namespace plugwell::PKZip
