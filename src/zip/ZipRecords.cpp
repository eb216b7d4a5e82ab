#include "zip/ZipRecords.h"

#include "zip/LittleEndian.h"

namespace plugwell::PKZip {

namespace {

// Takes a record's fields apart in the order they are stored.
class RecordFields {
public:
    explicit RecordFields(const std::uint8_t* bytes) : m_at(bytes) {}
    std::uint16_t u16() {
        const std::uint16_t value = littleEndian16(m_at);
        m_at += 2;
        return value;
    }
    std::uint32_t u32() {
        const std::uint32_t value = littleEndian32(m_at);
        m_at += 4;
        return value;
    }

private:
    const std::uint8_t* m_at;
};

}  // namespace

ZipEntryHeader ZipEntryHeader::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    ZipEntryHeader header;
    header.signature = fields.u32();
    header.versionNeeded = fields.u16();
    header.flag = fields.u16();
    header.method = fields.u16();
    header.modTime = fields.u16();
    header.modDate = fields.u16();
    header.checksum = fields.u32();
    header.compressedSize = fields.u32();
    header.uncompressedSize = fields.u32();
    header.nameLength = fields.u16();
    header.extraLength = fields.u16();
    return header;
}

ZipEntryFooter ZipEntryFooter::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    ZipEntryFooter footer;
    footer.signature = fields.u32();
    footer.checksum = fields.u32();
    footer.compressedSize = fields.u32();
    footer.uncompressedSize = fields.u32();
    return footer;
}

ZipDirectoryHeader ZipDirectoryHeader::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    ZipDirectoryHeader header;
    header.signature = fields.u32();
    header.versionMadeBy = fields.u16();
    header.versionNeeded = fields.u16();
    header.flag = fields.u16();
    header.method = fields.u16();
    header.modTime = fields.u16();
    header.modDate = fields.u16();
    header.checksum = fields.u32();
    header.compressedSize = fields.u32();
    header.uncompressedSize = fields.u32();
    header.nameLength = fields.u16();
    header.extraLength = fields.u16();
    header.commentLength = fields.u16();
    header.diskNumber = fields.u16();
    header.internalAttributes = fields.u16();
    header.externalAttributes = fields.u32();
    header.offset = fields.u32();
    return header;
}

ZipDirectoryFooter ZipDirectoryFooter::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    ZipDirectoryFooter footer;
    footer.signature = fields.u32();
    footer.thisDisk = fields.u16();
    footer.firstDisk = fields.u16();
    footer.thisRecordCount = fields.u16();
    footer.recordCount = fields.u16();
    footer.directorySize = fields.u32();
    footer.offset = fields.u32();
    footer.commentLength = fields.u16();
    return footer;
}

}  // namespace plugwell::PKZip
