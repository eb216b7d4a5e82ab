/*
 * Builds archives with the test ZipWriter, switching on ZIP64 fields per entry and ZIP64 end
 * records per archive, and checks that ZipReader, readZip and the directory helpers (listsEntry,
 * readEntry, declaredSize) take sizes, offsets and counts from those fields. The fixture gives
 * each test a sandbox with a fixed archive path and output folder. extractionError writes the
 * archive there and turns a ZipException from readZip into a code and message pair. A table of
 * damaged records runs as a parameterized suite, where each case expects its own code and message
 * and nothing extracted. Further tests check size bounds on ZIP64 values and read archives made by
 * the zip command-line tool.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>

#include "Sandbox.h"
#include "ZipWriter.h"
#include "zip/CentralDirectory.h"
#include "zip/DeclaredSize.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"

// ZIP64: end records that hold what the end record cannot, and extended information that holds an
// entry's sizes and offset. Writers may use either whatever the sizes, so small archives show it.
namespace plugwell {
namespace {
namespace fs = std::filesystem;

using PKZip::ReaderCode;
using PKZip::ZipException;
using PKZip::ZipReader;
using test::readFile;
using test::ZipWriter;

constexpr std::string_view kManifest = R"(<ExtensionManifest ExtensionBundleId="com.example.tone"/>)";
constexpr std::string_view kTool = "#!/bin/sh\n";
constexpr std::string_view kDescribed = "sizes in the header and the descriptor";
constexpr std::string_view kClassic = "no ZIP64 here";

// Builds 2000 numbered lines of 26 bytes plus 1 to 4 digits, 58,890 bytes in all. The text
// repeats, so deflate shrinks it far, and its compressed and uncompressed sizes differ clearly.
std::string longText() {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "line " + std::to_string(i) + " of a panel's script\n";
    }
    return text;
}

class Zip64Test : public ::testing::Test {
protected:
    fs::path archive() const { return m_box.root() / "package.zxp"; }
    fs::path out() const { return m_box.root() / "out"; }
    const fs::path& root() const { return m_box.root(); }

    // The error extraction raises, with its message; code None when it went through.
    std::pair<ReaderCode, std::string> extractionError(const ZipWriter& zip) {
        // The archive is written first, so it stays on disk for the test to inspect afterward. On
        // success, out() holds whatever readZip extracted.
        zip.write(archive());
        try {
            PKZip::readZip(archive(), out(), true, true);
            return {ReaderCode::None, ""};
        } catch (const ZipException& error) {
            return {error.code(), error.message()};
        }
    }

private:
    // The sandbox owns the root that archive(), out() and root() build on, so every test works in
    // a directory of its own.
    test::Sandbox m_box;
};

// Every ZIP64 form of an entry, in an archive with ZIP64 end records.
ZipWriter zip64Package() {
    ZipWriter zip;
    zip.addDirectory("CSXS/").zip64();
    zip.addDeflated("CSXS/manifest.xml", kManifest).zip64();
    // Host 3 with mode 0100755 marks a regular Unix file with execute bits, which extraction must
    // carry to bin/tool on disk.
    zip.addStored("bin/tool", kTool).zip64().madeBy(3, 0100755);
    // Sizes only in a data descriptor, which then has 8-byte sizes.
    zip.addDeflated("streamed.txt", longText()).zip64().dataDescriptor();
    // Unlike streamed.txt, the true argument also keeps the sizes in the local header, as
    // kDescribed's text says.
    zip.addStored("described.txt", kDescribed).zip64().dataDescriptor(true);
    // One entry with no ZIP64 field shows that the classic and ZIP64 forms mix in one archive.
    zip.addStored("classic.txt", kClassic);
    zip.zip64End();
    return zip;
}

TEST_F(Zip64Test, ReadsSizesAndOffsetsFromZip64Fields) {
    const ZipWriter zip = zip64Package();
    // The reader works from the bytes in memory here; the file-based helpers below get the same
    // archive from disk.
    ZipReader reader(zip.bytes());
    EXPECT_EQ(reader.count(), 6u);
    std::vector<std::string> names;
    while (reader.lastError() == ReaderCode::None) {
        names.push_back(reader.currentName());
        if (reader.currentName() == "streamed.txt") {
            EXPECT_EQ(reader.currentUncompressedSize(), longText().size());
            // currentSize is the compressed size; comparing it with test::deflateRaw assumes the
            // writer deflates the same way that helper does.
            EXPECT_EQ(reader.currentSize(), test::deflateRaw(longText()).size());
        }
        MemorySink sink;
        // Passing a sink makes moveNext decode each entry's data before it advances, so a bad
        // ZIP64 size would show as an error and end the loop early.
        reader.moveNext(&sink);
    }
    EXPECT_EQ(reader.lastError(), ReaderCode::NoMoreEntries);
    EXPECT_EQ(names, (std::vector<std::string>{"CSXS/", "CSXS/manifest.xml", "bin/tool", "streamed.txt",
                                               "described.txt", "classic.txt"}));

    zip.write(archive());
    EXPECT_EQ(PKZip::readZip(archive(), out(), true, true).size(), 6u);
    EXPECT_EQ(readFile(out() / "CSXS" / "manifest.xml"), kManifest);
    EXPECT_EQ(readFile(out() / "streamed.txt"), longText());
    EXPECT_EQ(readFile(out() / "described.txt"), kDescribed);
    EXPECT_EQ(readFile(out() / "classic.txt"), kClassic);
    // The executable bit is found by the entry's offset, which only ZIP64 holds here.
    EXPECT_NE(fs::status(out() / "bin" / "tool").permissions() & fs::perms::owner_exec, fs::perms::none);
    // The directory's own readers take its ZIP64 fields too.
    EXPECT_TRUE(PKZip::listsEntry(archive(), "CSXS/manifest.xml"));
    EXPECT_EQ(PKZip::readEntry(archive(), "CSXS/manifest.xml", 1000), kManifest);
    // The directory entry adds nothing, so the expected sum counts only the five files'
    // uncompressed lengths.
    EXPECT_EQ(PKZip::declaredSize(archive()),
              kManifest.size() + kTool.size() + longText().size() + kDescribed.size() + kClassic.size());
}

TEST_F(Zip64Test, TheEndRecordMayHoldItsOwnValuesOrStandForTheZip64Ones) {
    // Each lambda starts from the EndRecords the writer filled and overwrites classic end-record
    // fields with real values in place of the ZIP64 markers; an empty function leaves every field
    // a marker. Count 2 matches the two entries added below, and casting zip64Size and zip64Offset
    // to 32 bits is exact for an archive this small.
    const std::vector<std::pair<std::string, std::function<void(ZipWriter::EndRecords&)>>> forms = {
        {"every field stands for ZIP64", {}},
        {"only the offset does",
         [](ZipWriter::EndRecords& end) {
             end.count = 2;
             end.size = static_cast<std::uint32_t>(end.zip64Size);
         }},
        {"no field does",
         [](ZipWriter::EndRecords& end) {
             end.count = 2;
             end.size = static_cast<std::uint32_t>(end.zip64Size);
             end.offset = static_cast<std::uint32_t>(end.zip64Offset);
         }},
    };
    for (const auto& [what, change] : forms) {
        ZipWriter zip;
        zip.addStored("a.txt", "alpha");
        zip.addDeflated("b.txt", "beta");
        zip.zip64End(change);
        // Clearing the output keeps an earlier form's b.txt from satisfying this form's check.
        fs::remove_all(out());
        EXPECT_EQ(extractionError(zip).first, ReaderCode::None) << what;
        EXPECT_EQ(readFile(out() / "b.txt"), "beta") << what;
    }

    // Nothing but the end records: no entries.
    ZipWriter empty;
    empty.zip64End();
    ZipReader reader(empty.bytes());
    // With no entries, the index is -1 straight after construction, just as with a classic empty
    // archive.
    EXPECT_EQ(reader.currentIndex(), -1);
    EXPECT_EQ(reader.lastError(), ReaderCode::NoMoreEntries);
}

// what labels the case in failure output; build fills an empty writer; code and message are what
// extraction must raise.
struct DamageCase {
    const char* what;
    std::function<void(ZipWriter&)> build;
    ReaderCode code;
    const char* message;
};

constexpr const char* kEndDamaged = "The archive's ZIP64 end record is damaged.";
constexpr const char* kDirectoryDamaged = "The archive's ZIP64 directory record is damaged.";
constexpr const char* kEntryDamaged = "The archive entry's ZIP64 record is damaged.";

// A ZIP64 archive of one entry, its end records changed by `change`.
std::function<void(ZipWriter&)> withEnd(std::function<void(ZipWriter::EndRecords&)> change) {
    // change is captured by value because kDamage is a static table and calls this lambda long
    // after withEnd has returned.
    return [change](ZipWriter& zip) {
        zip.addStored("a.txt", "alpha").zip64();
        zip.zip64End(change);
    };
}

// The first ten cases damage the end records and expect kEndDamaged; the next two damage the
// directory record's ZIP64 field; the last four damage the local header or its sizes and expect
// EntryCorrupt rather than NotZipped.
const DamageCase kDamage[] = {
    {"a locator pointing past the end of the file",
     withEnd([](ZipWriter::EndRecords& end) { end.recordOffset = std::uint64_t{1} << 40; }),
     ReaderCode::NotZipped, kEndDamaged},
    {"a locator pointing at something else",
     withEnd([](ZipWriter::EndRecords& end) { end.recordOffset = 0; }), ReaderCode::NotZipped, kEndDamaged},
    {"a wrong ZIP64 end record signature", withEnd([](ZipWriter::EndRecords& end) { end.signature = 0; }),
     ReaderCode::NotZipped, kEndDamaged},
    {"a wrong locator signature", withEnd([](ZipWriter::EndRecords& end) { end.locatorSignature = 0; }),
     ReaderCode::NotZipped, kEndDamaged},
    {"a wrong ZIP64 end record size", withEnd([](ZipWriter::EndRecords& end) { end.recordSize = 45; }),
     ReaderCode::NotZipped, kEndDamaged},
    {"more entries on this disk than in all",
     withEnd([](ZipWriter::EndRecords& end) { end.zip64ThisCount = 2; }), ReaderCode::NotZipped, kEndDamaged},
    {"more entries than the directory can hold", withEnd([](ZipWriter::EndRecords& end) {
         // Setting both counts to the maximum keeps this-disk no larger than the total, so only
         // the directory's capacity check can refuse them.
         end.zip64ThisCount = end.zip64Count = std::numeric_limits<std::uint64_t>::max();
     }),
     ReaderCode::NotZipped, kEndDamaged},
    {"an end record count that is neither the ZIP64 one nor stands for it",
     withEnd([](ZipWriter::EndRecords& end) { end.count = 5; }), ReaderCode::NotZipped, kEndDamaged},
    {"a directory that does not end where the ZIP64 end record begins",
     withEnd([](ZipWriter::EndRecords& end) { --end.zip64Size; }), ReaderCode::NotZipped, kEndDamaged},
    {"a directory offset past the end of the file",
     withEnd([](ZipWriter::EndRecords& end) { end.zip64Offset = std::numeric_limits<std::uint64_t>::max(); }),
     ReaderCode::NotZipped, kEndDamaged},
    {"a directory record whose ZIP64 field lacks the offset",
     [](ZipWriter& zip) {
         // Going by the cases here, zip64Cut's first argument sets the length of the local
         // header's ZIP64 field and its second that of the directory record, with nullopt dropping
         // the field. Sixteen bytes hold the two 8-byte sizes but not the 8-byte offset.
         zip.addStored("a.txt", "alpha").zip64().zip64Cut(16, 16);
         zip.zip64End();
     },
     ReaderCode::NotZipped, kDirectoryDamaged},
    {"a directory record without its ZIP64 field",
     [](ZipWriter& zip) { zip.addStored("a.txt", "alpha").zip64().zip64Cut(16, std::nullopt); },
     ReaderCode::NotZipped, kDirectoryDamaged},
    {"a local header without its ZIP64 field",
     [](ZipWriter& zip) { zip.addStored("a.txt", "alpha").zip64().zip64Cut(std::nullopt, 24); },
     ReaderCode::EntryCorrupt, kEntryDamaged},
    {"a local header whose ZIP64 field lacks a size",
     [](ZipWriter& zip) { zip.addStored("a.txt", "alpha").zip64().zip64Cut(8, 24); },
     ReaderCode::EntryCorrupt, kEntryDamaged},
    {"a ZIP64 compressed size past the end of the file",
     [](ZipWriter& zip) { zip.addStored("a.txt", "alpha").zip64().declaredSizes(std::uint64_t{1} << 40, 5); },
     ReaderCode::EntryCorrupt, kEntryDamaged},
    {"a ZIP64 compressed size past the end of the file, in a data descriptor",
     [](ZipWriter& zip) {
         zip.addStored("a.txt", "alpha").zip64().dataDescriptor().declaredSizes(std::uint64_t{1} << 40, 5);
     },
     ReaderCode::EntryCorrupt, kEntryDamaged},
};

// The fixture is reused, so each case gets its own sandbox and extractionError.
class Zip64DamageTest : public Zip64Test, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(Zip64DamageTest, IsRefusedWithItsOwnMessageBeforeAnythingIsExtracted) {
    const DamageCase& c = GetParam();
    ZipWriter zip;
    c.build(zip);
    const auto [code, message] = extractionError(zip);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(message, c.message) << c.what;
    // The output folder must not even be created, which shows every record is checked before
    // extraction starts.
    EXPECT_FALSE(fs::exists(out())) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Records, Zip64DamageTest, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) {
                             // Cases are named by index because gtest test names cannot hold the
                             // spaces in each what.
                             return "case" + std::to_string(info.index);
                         });

TEST_F(Zip64Test, Zip64SizesPassTheSameBoundsAsOthers) {
    // Data that decodes to more than its ZIP64 size declares, decoded whole or streamed.
    for (const std::size_t size : {std::size_t{100'000}, std::size_t{6} << 20}) {
        const std::string data(size, 'x');
        ZipWriter zip;
        // Only the uncompressed size lies: the compressed size is the true one, and 1000 bytes is
        // far below what the data inflates to.
        zip.addDeflated("big.bin", data).zip64().declaredSizes(test::deflateRaw(data).size(), 1000);
        fs::remove_all(out());
        EXPECT_EQ(extractionError(zip).first, ReaderCode::EntryLargerThanDeclared) << size;
        // file_size throws if big.bin is missing, so the check also requires that the partial file
        // was left in place, holding no more than the declared 1000 bytes.
        EXPECT_LE(fs::file_size(out() / "big.bin"), 1000u) << size;
    }

    // Declared sizes beyond 4 GiB count in full, and their sum stops at the largest value.
    ZipWriter large;
    large.addStored("a.txt", "alpha").zip64().declaredSizes(5, std::uint64_t{5} << 30);
    large.write(archive());
    // 5 << 30 is 5,368,709,120, above the 32-bit limit of 4,294,967,295, so this value can only
    // have come from the ZIP64 field.
    EXPECT_EQ(PKZip::declaredSize(archive()), std::uint64_t{5} << 30);
    ZipWriter huge;
    huge.addStored("a.txt", "alpha").zip64().declaredSizes(5, std::uint64_t{1} << 63);
    huge.addStored("b.txt", "beta").zip64().declaredSizes(4, std::uint64_t{1} << 63);
    huge.addStored("c.txt", "gamma");
    huge.write(archive());
    // 2^63 + 2^63 is 2^64, and c.txt adds 5 more. A wrapping sum would give 5, so the expected
    // maximum shows the total saturates instead.
    EXPECT_EQ(PKZip::declaredSize(archive()), std::numeric_limits<std::uint64_t>::max());
}

// Info-ZIP's zip forces ZIP64 records with -fz whatever the sizes.
TEST_F(Zip64Test, ReadsWhatTheZipToolWritesWithZip64Forced) {
    // A nonzero status from the shell means zip is not installed, and the test is skipped rather
    // than failed.
    if (std::system("zip -v >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no zip tool";
    }
    const fs::path folder = root() / "panel";
    fs::create_directories(folder / "CSXS");
    std::ofstream(folder / "CSXS" / "manifest.xml") << kManifest;
    std::ofstream(folder / "index.js") << longText();
    // The first archive zips the folder recursively from inside it, so entry names are relative.
    // The second takes its single entry from standard input, which the tool names "-", as the
    // check below expects.
    const std::string command = "cd '" + folder.string() + "' && zip -q -r -fz '" + archive().string() +
                                "' . && printf 'from a pipe' | zip -q -fz '" +
                                (root() / "stdin.zip").string() + "' -";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The tool wrote ZIP64 end records, which the reader used to refuse.
    EXPECT_NE(readFile(archive()).find("PK\x06\x06"), std::string::npos);

    // Both archives are extracted into the same out(); their names do not collide.
    PKZip::readZip(archive(), out(), true, true);
    EXPECT_EQ(readFile(out() / "CSXS" / "manifest.xml"), kManifest);
    EXPECT_EQ(readFile(out() / "index.js"), longText());
    PKZip::readZip(root() / "stdin.zip", out(), true, true);
    EXPECT_EQ(readFile(out() / "-"), "from a pipe");
}

}  // namespace
}  // namespace plugwell
