#include "zip/ZipRecords.h"

#include <algorithm>
#include <optional>

#include "zip/LittleEndian.h"

namespace plugwell::PKZip {

namespace {

// The header id of the ZIP64 extended information in an extra field.
constexpr std::uint16_t kZip64ExtraId = 0x0001;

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
    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }

private:
    const std::uint8_t* m_at;
};

// The data of the ZIP64 extended information in an extra field, none when it has none. Blocks are
// id, size and data; a block that runs past the field is cut to what the field holds, so that a
// value it lacks is found missing where it is needed.
std::optional<std::span<const std::uint8_t>> zip64Block(std::span<const std::uint8_t> extra) {
    while (extra.size() >= 4) {
        const std::uint16_t id = littleEndian16(extra.data());
        const std::size_t size = littleEndian16(extra.data() + 2);
        extra = extra.subspan(4);
        if (id == kZip64ExtraId) {
            return extra.first(std::min(size, extra.size()));
        }
        if (size > extra.size()) {
            break;
        }
        extra = extra.subspan(size);
    }
    return std::nullopt;
}

// Reads the 8-byte values of a ZIP64 block in their order: each one is there only when the
// record's own field stands for it.
class Zip64Values {
public:
    explicit Zip64Values(std::span<const std::uint8_t> block) : m_block(block) {}

    // Passes one value when `present`, taking it into `field` when the field stands for it.
    // False when the block is too short to hold it.
    template <typename Field>
    bool take(Field& field, std::uint64_t standsFor, bool present) {
        if (!present) {
            return true;
        }
        if (m_block.size() < 8) {
            return false;
        }
        if (field == standsFor) {
            field = RecordFields(m_block.data()).u64();
        }
        m_block = m_block.subspan(8);
        return true;
    }

private:
    std::span<const std::uint8_t> m_block;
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

bool ZipEntryHeader::readZip64(std::span<const std::uint8_t> extra) {
    const std::optional<std::span<const std::uint8_t>> block = zip64Block(extra);
    zip64 = block.has_value();
    const bool uncompressedFar = uncompressedSize == kZip64Value;
    const bool compressedFar = compressedSize == kZip64Value;
    if (!uncompressedFar && !compressedFar) {
        return true;
    }
    if (!block) {
        return false;
    }
    // A local header's block holds both sizes, as the format asks; one with room for a single
    // value holds the one the header could not.
    const bool both = block->size() >= 16;
    Zip64Values values(*block);
    return values.take(uncompressedSize, kZip64Value, both || uncompressedFar) &&
           values.take(compressedSize, kZip64Value, both || compressedFar);
}

ZipEntryFooter ZipEntryFooter::decode(const std::uint8_t* bytes, bool zip64) {
    RecordFields fields(bytes);
    ZipEntryFooter footer;
    footer.signature = fields.u32();
    footer.checksum = fields.u32();
    footer.compressedSize = zip64 ? fields.u64() : fields.u32();
    footer.uncompressedSize = zip64 ? fields.u64() : fields.u32();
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

bool ZipDirectoryHeader::readZip64(std::span<const std::uint8_t> extra) {
    const bool uncompressedFar = uncompressedSize == kZip64Value;
    const bool compressedFar = compressedSize == kZip64Value;
    const bool offsetFar = offset == kZip64Value;
    if (!uncompressedFar && !compressedFar && !offsetFar) {
        return true;
    }
    const std::optional<std::span<const std::uint8_t>> block = zip64Block(extra);
    if (!block) {
        return false;
    }
    // Only the values the record could not hold are there, in this order (the disk number,
    // which comes last, is of no use to a reader of one file).
    Zip64Values values(*block);
    return values.take(uncompressedSize, kZip64Value, uncompressedFar) &&
           values.take(compressedSize, kZip64Value, compressedFar) &&
           values.take(offset, kZip64Value, offsetFar);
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

bool ZipDirectoryFooter::hasZip64Values() const {
    return thisDisk == kZip64Count || firstDisk == kZip64Count || thisRecordCount == kZip64Count ||
           recordCount == kZip64Count || directorySize == kZip64Value || offset == kZip64Value;
}

bool ZipDirectoryFooter::readZip64(const Zip64DirectoryFooter& record) {
    // A field either stands for the ZIP64 value or holds that value itself.
    bool agrees = true;
    const auto take = [&](auto& field, std::uint64_t standsFor, auto value) {
        agrees = agrees && (field == standsFor || field == value);
        field = value;
    };
    take(thisDisk, kZip64Count, record.thisDisk);
    take(firstDisk, kZip64Count, record.firstDisk);
    take(thisRecordCount, kZip64Count, record.thisRecordCount);
    take(recordCount, kZip64Count, record.recordCount);
    take(directorySize, kZip64Value, record.directorySize);
    take(offset, kZip64Value, record.offset);
    return agrees && thisRecordCount <= recordCount && firstDisk <= thisDisk &&
           recordCount <= directorySize / ZipDirectoryHeader::kSize;
}

Zip64DirectoryFooter Zip64DirectoryFooter::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    Zip64DirectoryFooter footer;
    footer.signature = fields.u32();
    footer.recordSize = fields.u64();
    footer.versionMadeBy = fields.u16();
    footer.versionNeeded = fields.u16();
    footer.thisDisk = fields.u32();
    footer.firstDisk = fields.u32();
    footer.thisRecordCount = fields.u64();
    footer.recordCount = fields.u64();
    footer.directorySize = fields.u64();
    footer.offset = fields.u64();
    return footer;
}

Zip64DirectoryLocator Zip64DirectoryLocator::decode(const std::uint8_t* bytes) {
    RecordFields fields(bytes);
    Zip64DirectoryLocator locator;
    locator.signature = fields.u32();
    locator.footerDisk = fields.u32();
    locator.footerOffset = fields.u64();
    locator.diskCount = fields.u32();
    return locator;
}

}  // namespace plugwell::PKZip
