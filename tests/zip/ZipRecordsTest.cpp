#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plugwell
