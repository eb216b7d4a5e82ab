#include <gtest/gtest.h>

#include <initializer_list>
#include <span>
#include <string>

#include "ZipWriter.h"
#include "zip/Crc32.h"
#include "zip/ZipRecords.h"

namespace plugwell {
namespace {

using namespace PKZip;
using test::ZipWriter;

// Every reader of a record goes through its decoder, so each field is checked once here against
// where the writer put it.
TEST(ZipRecords, EachRecordDecodesItsFieldsFromWhereTheyAreStored) {
    const std::string data = "the data of the first entry";
    const std::string prefix = "SFX!";  // offsets count it, as in a self-extracting archive
    ZipWriter zip;
    zip.prefix(prefix);
    zip.addStored("first.txt", data).utf8().extra("xy").modified(0x5A21, 0x6543).madeBy(3, 0100755);
    zip.addStored("second", "tail").dataDescriptor().madeBy(0, 0);
    zip.comment("comment");
    const test::Bytes bytes = zip.bytes();

    const auto local = ZipEntryHeader::decode(&bytes[prefix.size()]);
    EXPECT_TRUE(local.isValid());
    EXPECT_EQ(local.versionNeeded, 20);
    EXPECT_TRUE(local.hasUtf8Name());
    EXPECT_FALSE(local.hasDataDescriptor());
    EXPECT_EQ(local.method, kMethodStored);
    EXPECT_EQ(local.modDate, 0x5A21);
    EXPECT_EQ(local.modTime, 0x6543);
    EXPECT_EQ(local.checksum, fastCrc32(test::toBytes(data)));
    EXPECT_EQ(local.compressedSize, data.size());
    EXPECT_EQ(local.uncompressedSize, data.size());
    EXPECT_EQ(local.nameLength, 9);
    EXPECT_EQ(local.extraLength, 2);
    const std::int64_t dataOffset = local.dataOffset(static_cast<std::int64_t>(prefix.size()));
    EXPECT_EQ(std::string(bytes.begin() + dataOffset, bytes.begin() + dataOffset + 4), "the ");

    const std::int64_t secondAt = dataOffset + static_cast<std::int64_t>(data.size());
    const auto second = ZipEntryHeader::decode(&bytes[static_cast<std::size_t>(secondAt)]);
    EXPECT_TRUE(second.isValid());
    EXPECT_TRUE(second.hasDataDescriptor());
    EXPECT_EQ(second.compressedSize, 0u);  // in the descriptor only
    const auto footer =
        ZipEntryFooter::decode(&bytes[static_cast<std::size_t>(second.dataOffset(secondAt) + 4)]);
    EXPECT_TRUE(footer.isValid());
    EXPECT_EQ(footer.checksum, fastCrc32(test::toBytes("tail")));
    EXPECT_EQ(footer.compressedSize, 4u);
    EXPECT_EQ(footer.uncompressedSize, 4u);

    const auto end = ZipDirectoryFooter::decode(&bytes[bytes.size() - ZipDirectoryFooter::kSize - 7]);
    EXPECT_TRUE(end.isValid());
    EXPECT_EQ(end.thisDisk, 0);
    EXPECT_EQ(end.firstDisk, 0);
    EXPECT_EQ(end.thisRecordCount, 2);
    EXPECT_EQ(end.recordCount, 2);
    EXPECT_EQ(end.commentLength, 7);
    EXPECT_EQ(end.offset + end.directorySize, bytes.size() - ZipDirectoryFooter::kSize - 7);

    const auto record = ZipDirectoryHeader::decode(&bytes[end.offset]);
    EXPECT_TRUE(record.isValid());
    EXPECT_EQ(record.hostSystem(), kHostUnix);
    EXPECT_EQ(record.unixMode(), 0100755u);
    EXPECT_EQ(record.method, kMethodStored);
    EXPECT_EQ(record.flag, local.flag);
    EXPECT_EQ(record.modDate, 0x5A21);
    EXPECT_EQ(record.modTime, 0x6543);
    EXPECT_EQ(record.checksum, local.checksum);
    EXPECT_EQ(record.compressedSize, data.size());
    EXPECT_EQ(record.uncompressedSize, data.size());
    EXPECT_EQ(record.nameLength, 9);
    EXPECT_EQ(record.offset, prefix.size());
    EXPECT_EQ(record.recordSize(), ZipDirectoryHeader::kSize + 9u);
    const auto next = ZipDirectoryHeader::decode(&bytes[end.offset + record.recordSize()]);
    EXPECT_TRUE(next.isValid());
    EXPECT_EQ(next.hostSystem(), 0u);
    EXPECT_EQ(next.offset, secondAt);

    // The fields the writer leaves at zero, at their places in the format's layout.
    test::Bytes fixed(bytes.begin() + end.offset, bytes.begin() + end.offset + ZipDirectoryHeader::kSize);
    fixed[30] = 3;  // extra field length
    fixed[32] = 5;  // comment length
    fixed[34] = 1;  // disk number
    fixed[36] = 2;  // internal attributes
    const auto lengths = ZipDirectoryHeader::decode(fixed.data());
    EXPECT_EQ(lengths.extraLength, 3);
    EXPECT_EQ(lengths.commentLength, 5);
    EXPECT_EQ(lengths.diskNumber, 1);
    EXPECT_EQ(lengths.internalAttributes, 2);
    EXPECT_EQ(lengths.recordSize(), ZipDirectoryHeader::kSize + 9u + 3u + 5u);
}

// ZIP64 extended information: id 1, its size, then 8-byte values.
std::string zip64Extra(std::initializer_list<std::uint64_t> values) {
    std::string block = {1, 0, static_cast<char>(8 * values.size()), 0};
    for (std::uint64_t value : values) {
        for (int i = 0; i < 8; ++i) {
            block += static_cast<char>(value >> (8 * i) & 0xFF);
        }
    }
    return block;
}

std::span<const std::uint8_t> bytesOf(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Which values ZIP64 extended information holds depends on the fields the record stores as
// 0xFFFFFFFF; other blocks in the extra field are passed over.
TEST(ZipRecords, Zip64FieldsHoldTheValuesTheRecordCouldNot) {
    const std::string other = std::string("UT\x05\x00", 4) + "12345";
    ZipEntryHeader local;
    local.compressedSize = kZip64Value;
    local.uncompressedSize = 7;
    // A local header's block holds both sizes, as the format asks...
    EXPECT_TRUE(local.readZip64(bytesOf(other + zip64Extra({7, 5'000'000'000}))));
    EXPECT_EQ(local.compressedSize, 5'000'000'000u);
    EXPECT_EQ(local.uncompressedSize, 7u);
    EXPECT_TRUE(local.zip64);
    // ...but one with room for a single value holds the one the header could not.
    local.compressedSize = kZip64Value;
    EXPECT_TRUE(local.readZip64(bytesOf(zip64Extra({6'000'000'000}))));
    EXPECT_EQ(local.compressedSize, 6'000'000'000u);
    local.compressedSize = kZip64Value;
    local.uncompressedSize = kZip64Value;
    EXPECT_FALSE(local.readZip64(bytesOf(zip64Extra({1}))));
    EXPECT_FALSE(local.readZip64(bytesOf(other)));
    ZipEntryHeader plain;
    EXPECT_TRUE(plain.readZip64(bytesOf(other)));
    EXPECT_FALSE(plain.zip64);

    // A directory record's block holds only what the record could not, in the format's order.
    ZipDirectoryHeader record;
    record.uncompressedSize = 3;
    record.compressedSize = kZip64Value;
    record.offset = kZip64Value;
    EXPECT_TRUE(record.readZip64(bytesOf(zip64Extra({4'000'000'001, 4'000'000'002}))));
    EXPECT_EQ(record.uncompressedSize, 3u);
    EXPECT_EQ(record.compressedSize, 4'000'000'001u);
    EXPECT_EQ(record.offset, 4'000'000'002u);
    record.compressedSize = kZip64Value;
    record.offset = kZip64Value;
    EXPECT_FALSE(record.readZip64(bytesOf(zip64Extra({1}))));
    // A block cut off by the end of the extra field holds only what is there.
    std::string cut = zip64Extra({9});
    cut[2] = 16;
    record.offset = kZip64Value;
    EXPECT_TRUE(record.readZip64(bytesOf(cut)));
    EXPECT_EQ(record.offset, 9u);
    record.compressedSize = kZip64Value;
    record.offset = kZip64Value;
    EXPECT_FALSE(record.readZip64(bytesOf(cut)));

    // A ZIP64 data descriptor has 8-byte sizes.
    const std::string descriptor =
        std::string("PK\x07\x08\x01\x02\x03\x04", 8) + zip64Extra({10, 20}).substr(4);
    const auto footer = ZipEntryFooter::decode(bytesOf(descriptor).data(), true);
    EXPECT_TRUE(footer.isValid());
    EXPECT_EQ(footer.checksum, 0x04030201u);
    EXPECT_EQ(footer.compressedSize, 10u);
    EXPECT_EQ(footer.uncompressedSize, 20u);
}

TEST(ZipRecords, Zip64EndRecordsDecodeFromWhereTheyAreStored) {
    ZipWriter zip;
    zip.addStored("a.txt", "alpha");
    zip.addStored("b.txt", "beta");
    zip.zip64End();
    const test::Bytes bytes = zip.bytes();
    const std::size_t end = bytes.size() - ZipDirectoryFooter::kSize;
    const auto locator = Zip64DirectoryLocator::decode(&bytes[end - Zip64DirectoryLocator::kSize]);
    EXPECT_TRUE(locator.isValid());
    EXPECT_EQ(locator.footerOffset, end - Zip64DirectoryLocator::kSize - Zip64DirectoryFooter::kSize);
    EXPECT_EQ(locator.diskCount, 1u);
    const auto record = Zip64DirectoryFooter::decode(&bytes[locator.footerOffset]);
    EXPECT_TRUE(record.isValid());
    EXPECT_EQ(record.recordSize, Zip64DirectoryFooter::kFixedRecordSize);
    EXPECT_EQ(record.versionNeeded, 45);
    EXPECT_EQ(record.thisRecordCount, 2u);
    EXPECT_EQ(record.recordCount, 2u);
    EXPECT_EQ(record.offset + record.directorySize, locator.footerOffset);

    auto footer = ZipDirectoryFooter::decode(&bytes[end]);
    EXPECT_TRUE(footer.hasZip64Values());
    EXPECT_TRUE(footer.readZip64(record));
    EXPECT_EQ(footer.recordCount, 2u);
    EXPECT_EQ(footer.offset, record.offset);
    EXPECT_EQ(footer.directorySize, record.directorySize);
    // A field that does not stand for the ZIP64 value must be that value.
    footer = ZipDirectoryFooter::decode(&bytes[end]);
    footer.recordCount = 3;
    EXPECT_FALSE(footer.readZip64(record));
}

}  // namespace
}  // namespace plugwell
