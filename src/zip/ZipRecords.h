#pragma once

#include <cstdint>

// The on-disk records of a ZIP archive as the reader takes them. All fields are little-endian
// and unsigned in the file.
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

// The local file header; the name, the extra field and the data follow it.
struct ZipEntryHeader {
    static constexpr int kSize = 30;
    std::uint32_t Signature = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flag = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Checksum = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FilenameLength = 0;
    std::uint16_t ExtraLength = 0;
};

// The data descriptor, in the form that begins with its signature.
struct ZipEntryFooter {
    static constexpr int kSize = 16;
    std::uint32_t Signature = 0;
    std::uint32_t Checksum = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
};

// A central-directory file header; the reader uses only its signature and offset.
struct ZipDirectoryHeader {
    static constexpr int kSize = 46;
    std::uint32_t Signature = 0;
    std::uint16_t VersionMadeBy = 0;
    std::uint16_t VersionNeeded = 0;
    std::uint16_t Flag = 0;
    std::uint16_t Method = 0;
    std::uint16_t ModTime = 0;
    std::uint16_t ModDate = 0;
    std::uint32_t Checksum = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t UncompressedSize = 0;
    std::uint16_t FilenameLength = 0;
    std::uint16_t ExtraLength = 0;
    std::uint16_t CommentLength = 0;
    std::uint16_t DiskNumber = 0;
    std::uint16_t InternalAttributes = 0;
    std::uint32_t ExternalAttributes = 0;
    std::uint32_t Offset = 0;
};

// The end-of-central-directory record; the archive comment follows it to the end of the file.
struct ZipDirectoryFooter {
    static constexpr int kSize = 22;
    std::uint32_t Signature = 0;
    std::uint16_t ThisDisk = 0;
    std::uint16_t FirstDisk = 0;
    std::uint16_t ThisRecordCount = 0;
    std::uint16_t RecordCount = 0;
    std::uint32_t DirectorySize = 0;
    std::uint32_t Offset = 0;
    std::uint16_t CommentLength = 0;
};

}  // namespace plugwell::PKZip
