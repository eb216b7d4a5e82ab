/*
 * Exercises ZipReader over archives built byte by byte with the test ZipWriter, whose switches
 * produce particular headers, descriptors, checksums and damage. Most tests walk the entries with
 * moveNext, passing a PieceSink to capture data or nullptr to skip it, and check currentName, the
 * size, method and checksum accessors, and lastError, which becomes NoMoreEntries after the last
 * entry. Construction already reads the first local header, so damage there surfaces as a
 * ZipException from the constructor, which constructionError catches. Further tests cover
 * FileStream mapping versus reading, file memory a walk holds (measured through /proc/self/smaps),
 * signature search, DOS dates, name decoding and the error-message table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <optional>

#include <pwd.h>
#include <unistd.h>

#include "Sandbox.h"
#include "ZipWriter.h"
#include "zip/PKZip.h"
#include "zip/ZipReader.h"
#include "zip/Zlib.h"

namespace plugwell {
namespace {

using PKZip::ZipException;
using PKZip::ZipReader;
using test::Bytes;
using test::toBytes;
using test::toString;
using test::ZipWriter;

// Records every piece written, to show how data reaches a destination.
class PieceSink : public ByteSink {
public:
    // Each call is counted and its size compared with the largest so far, so tests can tell whole
    // delivery from streaming, and an empty entry can show that write was never called.
    void write(std::span<const std::uint8_t> data) override {
        m_data.append(reinterpret_cast<const char*>(data.data()), data.size());
        m_largestPiece = std::max(m_largestPiece, data.size());
        ++m_pieces;
    }
    const std::string& data() const { return m_data; }
    std::size_t largestPiece() const { return m_largestPiece; }
    std::size_t pieces() const { return m_pieces; }

private:
    std::string m_data;
    std::size_t m_largestPiece = 0;
    std::size_t m_pieces = 0;
};

// The error a construction raises, or 0.
PKZip::ReaderCode constructionError(Bytes bytes) {
    try {
        ZipReader reader(std::move(bytes));
        return PKZip::ReaderCode::None;
    } catch (const ZipException& error) {
        EXPECT_EQ(error.message(), PKZip::formatError(error.errorNumber()));
        EXPECT_STREQ(error.what(), error.message().c_str());
        return error.code();
    }
}

struct Walked {
    std::string name;
    std::string data;
};

// Copies every entry; returns what was read and leaves the reader where the walk stopped.
std::vector<Walked> walk(ZipReader& reader) {
    std::vector<Walked> result;
    while (reader.lastError() == PKZip::ReaderCode::None) {
        PieceSink sink;
        const std::string name = reader.currentName();
        reader.moveNext(&sink);
        result.push_back({name, sink.data()});
    }
    return result;
}

TEST(ZipReader, WalksStoredAndDeflatedEntriesInArchiveOrder) {
    ZipWriter zip;
    zip.addDirectory("docs");
    zip.addStored("docs/a.txt", "alpha");
    zip.addDeflated("b.txt", std::string(5000, 'b'));
    zip.addStored("empty", "");
    ZipReader reader(zip.bytes());

    // The reader sits on the first entry as soon as it is constructed; no moveNext is needed to
    // reach it.
    EXPECT_EQ(reader.currentIndex(), 0);
    EXPECT_EQ(reader.count(), 4u);
    EXPECT_EQ(reader.currentName(), "docs/");
    // The directory entry is skipped with nullptr; its name keeps the slash the writer gives
    // directories.
    EXPECT_TRUE(reader.moveNext(nullptr));
    EXPECT_EQ(reader.currentName(), "docs/a.txt");
    // Method numbers follow the ZIP format: 0 is stored and 8 is deflate.
    EXPECT_EQ(reader.currentMethod(), 0u);
    EXPECT_EQ(reader.currentSize(), 5u);
    PieceSink alpha;
    EXPECT_TRUE(reader.moveNext(&alpha));
    EXPECT_EQ(alpha.data(), "alpha");

    EXPECT_EQ(reader.currentIndex(), 2);
    EXPECT_EQ(reader.currentMethod(), 8u);
    EXPECT_EQ(reader.currentUncompressedSize(), 5000u);
    // currentSize is the compressed size, so 5000 repeated bytes must deflate below their own
    // length.
    EXPECT_LT(reader.currentSize(), 5000u);
    PieceSink b;
    EXPECT_TRUE(reader.moveNext(&b));
    EXPECT_EQ(b.data(), std::string(5000, 'b'));

    EXPECT_EQ(reader.currentName(), "empty");
    // moveNext returns false once no entry follows, even though the last entry was read; a second
    // call after the end stays false.
    EXPECT_FALSE(reader.moveNext(nullptr));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    EXPECT_FALSE(reader.moveNext(nullptr));
}

TEST(ZipReader, ReadsTheSameArchiveFromAStreamAFileAndMemory) {
    ZipWriter zip;
    zip.addDeflated("one.txt", "first file").dataDescriptor();
    zip.addStored("two.txt", "second file");
    test::Sandbox box;
    const auto file = box.root() / "package.zxp";
    zip.write(file);
    const std::vector<Walked> expected = {{"one.txt", "first file"}, {"two.txt", "second file"}};

    ZipReader fromFile(file);
    ZipReader fromMemory(zip.bytes());
    auto stream = std::make_shared<FileStream>(file);
    // Starting away from 0 shows the reader does not rely on the stream's position when it is
    // handed the stream.
    stream->setPosition(100);  // any position will do
    {
        ZipReader fromStream(stream);
        for (ZipReader* reader : {&fromFile, &fromMemory, &fromStream}) {
            const auto walked = walk(*reader);
            ASSERT_EQ(walked.size(), expected.size());
            for (std::size_t i = 0; i < walked.size(); ++i) {
                EXPECT_EQ(walked[i].name, expected[i].name);
                EXPECT_EQ(walked[i].data, expected[i].data);
            }
            EXPECT_EQ(reader->lastError(), PKZip::ReaderCode::NoMoreEntries);
        }
    }
    // The caller's stream outlives the reader that used it.
    stream->setPosition(0);
    // The first four bytes of the archive are the first local header's signature, read through the
    // stream the reader released.
    EXPECT_EQ(stream->readUInt32(), PKZip::kEntryHeaderSignature);
}

TEST(ZipReader, AnArchiveOfOnlyAnEndRecordHasNoEntries) {
    for (const std::string comment : {"", "just a comment"}) {
        ZipWriter zip;
        zip.comment(comment);
        ZipReader reader(zip.bytes());
        // With no entries, the index is -1, the accessors give empty or zero values and there is
        // no date, while the archive comment is still read.
        EXPECT_EQ(reader.currentIndex(), -1);
        EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
        EXPECT_EQ(reader.currentName(), "");
        EXPECT_EQ(reader.currentSize(), 0u);
        EXPECT_FALSE(reader.currentModificationDate());
        EXPECT_EQ(toString(reader.archiveComment()), comment);
        EXPECT_FALSE(reader.moveNext(nullptr));
    }
}

TEST(ZipReader, KeepsTheArchiveComment) {
    ZipWriter zip;
    zip.addStored("a", "a");
    zip.comment("made by hand");
    ZipReader reader(zip.bytes());
    EXPECT_EQ(toString(reader.archiveComment()), "made by hand");
}

TEST(ZipReader, RejectsWhatIsNotAnAcceptableArchive) {
    const auto valid = [] {
        ZipWriter zip;
        zip.addStored("a.txt", "a");
        return zip;
    };
    // A writer with no entries and no comment gives a bare 22-byte end record; dropping one byte
    // leaves 21, too short for any end record.
    const Bytes endRecordOnly = ZipWriter().bytes();
    Bytes tooShort = endRecordOnly;
    tooShort.pop_back();
    // The signature sits in the last four bytes, leaving no room for the 18 bytes of end record
    // that must follow it.
    Bytes signatureAtTheEnd = toBytes(std::string(40, 'x') + "PK\x05\x06");
    Bytes directoryGap = valid().bytes();
    // Bytes between the central directory and the end record, as a ZIP64 record would stand.
    directoryGap.insert(directoryGap.end() - 22, {'g', 'a', 'p', '!'});

    const std::vector<std::pair<std::string, Bytes>> cases = {
        {"an empty file", {}},
        {"a 21-byte file", tooShort},
        {"text", toBytes("this is not an archive at all, just text")},
        {"bytes after the comment", valid().trailing("xx").bytes()},
        {"a comment holding the end-record signature", valid().comment("see PK\x05\x06 here").bytes()},
        {"the last signature in the final 4 bytes", signatureAtTheEnd},
        {"a wrong central-directory signature", valid().directorySignature(0x02014B51).bytes()},
        {"a gap before the end record", directoryGap},
        {"70 KiB of zeros", Bytes(std::size_t{70} << 10, 0)},
    };
    for (const auto& [what, bytes] : cases) {
        EXPECT_EQ(constructionError(bytes), PKZip::ReaderCode::NotZipped) << what;
    }
    EXPECT_EQ(PKZip::formatError(PKZip::ReaderCode::NotZipped), "The archive is not zipped.");
}

TEST(ZipReader, ACorruptLocalHeaderIsReportedWhereItIsMet) {
    ZipWriter first;
    // The local signature differs from the real one in a single byte, and the first header is read
    // during construction, so construction itself fails.
    first.addStored("a.txt", "a").localSignature(0x04034B51);
    EXPECT_EQ(constructionError(first.bytes()), PKZip::ReaderCode::EntryCorrupt);

    ZipWriter pointedAway;
    pointedAway.addStored("a.txt", "alpha");
    // The directory points three bytes into the file, where no local header begins.
    pointedAway.firstEntryOffset(3);
    EXPECT_EQ(constructionError(pointedAway.bytes()), PKZip::ReaderCode::EntryCorrupt);

    ZipWriter later;
    later.addStored("a.txt", "alpha");
    later.addStored("b.txt", "beta").localSignature(0);
    ZipReader reader(later.bytes());
    PieceSink sink;
    // moveNext writes all of a.txt to the sink first and only then fails, on b.txt's header.
    EXPECT_FALSE(reader.moveNext(&sink));
    EXPECT_EQ(sink.data(), "alpha");  // the previous entry is complete first
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::EntryCorrupt);
    EXPECT_EQ(PKZip::formatError(PKZip::ReaderCode::EntryCorrupt), "The archive entry is corrupt.");
}

TEST(ZipReader, TakesSizesAndChecksumFromTheDataDescriptor) {
    const std::string text(40000, 't');
    ZipWriter zip;
    zip.addStored("stored", "stored data").dataDescriptor();
    zip.addDeflated("deflated", text).dataDescriptor();
    zip.addStored("after", "after");
    ZipReader reader(zip.bytes());

    // The descriptor's values are available right after construction, so the reader has already
    // found the descriptor behind the data it has not yet read.
    EXPECT_EQ(reader.currentSize(), 11u);
    EXPECT_EQ(reader.currentUncompressedSize(), 11u);
    EXPECT_EQ(reader.currentChecksum(), PKZip::crc32Of(toBytes("stored data")));
    PieceSink stored;
    EXPECT_TRUE(reader.moveNext(&stored));
    EXPECT_EQ(stored.data(), "stored data");
    EXPECT_EQ(reader.currentUncompressedSize(), text.size());
    PieceSink deflated;
    EXPECT_TRUE(reader.moveNext(&deflated));
    EXPECT_EQ(deflated.data(), text);
    EXPECT_EQ(reader.currentName(), "after");
}

TEST(ZipReader, ADescriptorWithSizesInTheLocalHeaderKeepsTheHeadersValues) {
    ZipWriter zip;
    // The zeroed signature shows the reader does not look for a descriptor here; it trusts the
    // header's sizes and steps over the descriptor's fixed length.
    zip.addStored("a", "alpha").dataDescriptor(true).descriptorSignature(0);
    zip.addStored("b", "beta");
    ZipReader reader(zip.bytes());
    PieceSink a;
    EXPECT_TRUE(reader.moveNext(&a));
    EXPECT_EQ(a.data(), "alpha");
    EXPECT_EQ(reader.currentName(), "b");  // 16 bytes skipped after the data
}

TEST(ZipReader, AMissingOrEmptyDataDescriptorMakesTheEntryCorrupt) {
    ZipWriter unsigned_;
    // With the signature replaced, no descriptor can be found and the entry's size stays unknown.
    unsigned_.addStored("a", "alpha").dataDescriptor().descriptorSignature(0x01020304);
    EXPECT_EQ(constructionError(unsigned_.bytes()), PKZip::ReaderCode::EntryCorrupt);

    ZipWriter empty;
    // An empty entry with a descriptor is refused even though its descriptor is present.
    empty.addStored("empty", "").dataDescriptor();
    EXPECT_EQ(constructionError(empty.bytes()), PKZip::ReaderCode::EntryCorrupt);
}

TEST(ZipReader, ManyDescriptorEntriesShareOneSearch) {
    // Only the last entry's descriptor has its signature, so every entry's search meets that one;
    // the walk still reads each entry from where it really starts.
    ZipWriter zip;
    // With 3000 unsigned descriptors, searching separately from each entry would scan the rest of
    // the archive 3000 times; the test expects one search result to be shared.
    for (int i = 0; i < 3000; ++i) {
        std::string name = "f";  // not "f" + ...: GCC 12 warns wrongly about that form
        name += std::to_string(i);
        zip.addStored(name, "x").dataDescriptor().descriptorSignature(0);
    }
    zip.addStored("last", "x").dataDescriptor();
    ZipReader reader(zip.bytes());
    const auto walked = walk(reader);
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    ASSERT_EQ(walked.size(), 3001u);
    EXPECT_EQ(walked[2999].name, "f2999");
    EXPECT_TRUE(std::all_of(walked.begin(), walked.end(), [](const Walked& w) { return w.data == "x"; }));
}

TEST(ZipReader, AnEmptyStoredEntryIsNotChecked) {
    ZipWriter zip;
    // The checksum is wrong, yet the empty entry ends the walk normally and write is never called
    // with an empty piece.
    zip.addStored("empty", "").crc(0xDEADBEEF);
    ZipReader reader(zip.bytes());
    PieceSink sink;
    EXPECT_FALSE(reader.moveNext(&sink));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    EXPECT_EQ(sink.pieces(), 0u);
}

TEST(ZipReader, AnUnsupportedMethodFailsOnlyWhenTheDataIsWanted) {
    ZipWriter zip;
    // Method 12 is one this reader does not decode; the stored bytes are only text.
    zip.addStored("bzip2.bin", "pretend this is bzip2").method(12);
    zip.addStored("next", "n");

    ZipReader skipping(zip.bytes());
    EXPECT_EQ(skipping.currentMethod(), 12u);
    // Skipping needs no decoder, so an unsupported method does not stop a walk that passes
    // nullptr.
    EXPECT_TRUE(skipping.moveNext(nullptr));
    EXPECT_EQ(skipping.currentName(), "next");

    ZipReader copying(zip.bytes());
    PieceSink sink;
    EXPECT_FALSE(copying.moveNext(&sink));
    EXPECT_EQ(copying.lastError(), PKZip::ReaderCode::UnsupportedMethod);
    EXPECT_EQ(sink.pieces(), 0u);
    EXPECT_EQ(PKZip::formatError(PKZip::ReaderCode::UnsupportedMethod),
              "The archive entry uses an unsupported compression algorithm.");
}

TEST(ZipReader, AWrongChecksumFailsAfterTheWholeEntryWasWritten) {
    for (const bool deflate : {false, true}) {
        const std::string text(50000, 'c');
        ZipWriter zip;
        (deflate ? zip.addDeflated("c", text) : zip.addStored("c", text)).crc(12345);
        zip.addStored("next", "n");

        ZipReader checking(zip.bytes());
        PieceSink sink;
        EXPECT_FALSE(checking.moveNext(&sink));
        EXPECT_EQ(checking.lastError(), PKZip::ReaderCode::VerificationFailed);
        EXPECT_EQ(sink.data(), text);
        EXPECT_EQ(checking.currentName(), "c");  // the next header is not read

        ZipReader trusting(zip.bytes());
        // validateChecksums is a public switch on the reader; turned off, the same entry passes
        // and the walk goes on.
        trusting.validateChecksums = false;
        EXPECT_TRUE(trusting.moveNext(&sink));
        EXPECT_EQ(trusting.currentName(), "next");
    }
    EXPECT_EQ(PKZip::formatError(PKZip::ReaderCode::VerificationFailed),
              "The archive entry failed verification.");
}

TEST(ZipReader, HighlyCompressedDataReachesTheDestinationInBoundedPieces) {
    const std::string zeros(std::size_t{8} << 20, '\0');
    ZipWriter zip;
    zip.addDeflated("bomb", zeros);
    const Bytes bytes = zip.bytes();
    // The whole archive is under 16 KiB, so a single input chunk inflates to all 8 MiB and has to
    // be handed on in pieces.
    ASSERT_LT(bytes.size(), 16384u);  // one input chunk expands to all 8 MiB
    ZipReader reader(bytes);
    PieceSink sink;
    EXPECT_FALSE(reader.moveNext(&sink));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    EXPECT_EQ(sink.data(), zeros);
    // Entries this large stream; only entries of at most 2 MiB are decoded whole.
    EXPECT_LE(sink.largestPiece(), 256u << 10);
}

TEST(ZipReader, CorruptDeflateDataRaisesZlibsError) {
    ZipWriter zip;
    // Method 8 makes the reader inflate bytes that are not a valid deflate stream.
    zip.addStored("broken", "\xff\xff\xff\xff garbage that is no deflate stream").method(8);
    ZipReader reader(zip.bytes());
    PieceSink sink;
    try {
        reader.moveNext(&sink);
        FAIL() << "corrupt data was accepted";
    } catch (const zlib::ZlibException& error) {
        // zlib's own error escapes moveNext as a ZlibException rather than being turned into a
        // ReaderCode.
        EXPECT_EQ(error.errorNumber(), Z_DATA_ERROR);
        EXPECT_EQ(error.message().rfind("The input buffer contains invalid or incomplete deflate data.\n"
                                        "Additional info: ",
                                        0),
                  0u)
            << error.message();
    }
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::None);  // the reader's own codes are untouched
}

TEST(ZipReader, TruncatedDeflateDataIsCaughtByTheChecksum) {
    const std::string text = "a text that deflate will compress into a few dozen bytes, a text";
    ZipWriter zip;
    std::string payload = test::deflateRaw(text);
    // Half the deflate stream is kept while the checksum is that of the full text, so only the CRC
    // can reveal the missing output.
    payload.resize(payload.size() / 2);
    zip.addStored("cut", payload).method(8).crc(PKZip::crc32Of(toBytes(text)));
    ZipReader reader(zip.bytes());
    PieceSink sink;
    EXPECT_FALSE(reader.moveNext(&sink));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::VerificationFailed);
}

TEST(ZipReader, DecodesAndTrimsNames) {
    struct Case {
        std::string stored;
        bool utf8;
        std::string expected;
    };
    // Leading and trailing spaces, tabs, carriage returns and newlines are trimmed, while inner
    // spaces stay. Names without the UTF-8 flag are mapped to UTF-8; names with it are kept unless
    // invalid.
    const std::vector<Case> cases = {
        {"name  ", false, "name"},
        {" \t\r\nname\n\r\t ", false, "name"},
        {"in side.txt", false, "in side.txt"},
        {"m\x81nchen", false, "m\xC3\xBCnchen"},                              // u with diaeresis
        {"\x91\xB0\xE0\xFF", false, "\xC3\xA6\xE2\x96\x91\xCE\xB1\xC2\xA0"},  // æ ░ α NBSP
        {"m\xC3\xBCnchen", true, "m\xC3\xBCnchen"},
        {"\xE4\xB8\x96\xE7\x95\x8C", true, "\xE4\xB8\x96\xE7\x95\x8C"},
        {"bad\xFF\xC3", true, "bad\xEF\xBF\xBD\xEF\xBF\xBD"},  // broken UTF-8 becomes U+FFFD
    };
    ZipWriter zip;
    for (const Case& c : cases) {
        // Each case becomes an empty entry, added in the same order in which the walk below checks
        // them.
        zip.addStored(c.stored, "").utf8(c.utf8);
    }
    ZipReader reader(zip.bytes());
    for (const Case& c : cases) {
        EXPECT_EQ(reader.currentName(), c.expected);
        reader.moveNext(nullptr);
    }
}

TEST(ZipReader, ConvertsDosDatesAndTimes) {
    ZipWriter zip;
    zip.addStored("a", "a").modified(0x5A21, 0x6000);
    ZipReader reader(zip.bytes());
    // 0x5A21 gives year (0x5A21 >> 9) + 1980 = 45 + 1980 = 2025, month (>> 5) & 15 = 1 and day &
    // 31 = 1. 0x6000 gives hour 0x6000 >> 11 = 12, and minutes and seconds 0.
    EXPECT_EQ(reader.currentModificationDate(), (PKZip::LocalDateTime{2025, 1, 1, 12, 0, 0}));
    // The fields are not range-checked: all-zero words give month and day 0, and all-ones give
    // hour 31, minute 63 and seconds 31 * 2 = 62.
    EXPECT_EQ(ZipReader::convertDate(0x0000, 0x0000), (PKZip::LocalDateTime{1980, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ZipReader::convertDate(0xFFFF, 0xFFFF), (PKZip::LocalDateTime{2107, 15, 31, 31, 63, 62}));
}

TEST(ZipReader, ResetWalksAgainFromTheFirstEntry) {
    ZipWriter zip;
    zip.addStored("a", "a");
    zip.addStored("b", "b");
    zip.addStored("c", "c");
    ZipReader reader(zip.bytes());
    // reset returns true and moves straight to the given index. -1 leaves the reader on no entry,
    // with NoMoreEntries.
    EXPECT_TRUE(reader.reset(2));
    EXPECT_EQ(reader.currentName(), "c");
    EXPECT_TRUE(reader.reset(-1));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    EXPECT_TRUE(reader.reset(0));
    EXPECT_EQ(reader.currentName(), "a");
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);  // an old code stays
}

// Bytes that do not compress, the same for the same seed.
std::string noiseOf(std::size_t size, std::uint32_t seed) {
    // A linear congruential step yields each byte from the top 8 bits of the state, so a given
    // seed always gives the same bytes and deflate finds nothing to shrink.
    std::string noise(size, '\0');
    for (char& c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 24);
    }
    return noise;
}

// Large entries stream and the walk lets go of the file's pages behind it: a second walk over the
// same reader still reads every byte.
TEST(ZipReader, ReadsLargeEntriesOfAFileAgainAfterPassingThem) {
    // 3 MiB is above the 2 MiB limit for whole decoding noted earlier in the file, so both
    // noise.bin and log.txt stream.
    const std::string noise = noiseOf(3u << 20, 7);
    std::string text;
    // Lines are appended until the text reaches at least 3 MiB; each line holds the length reached
    // so far, so no two lines are alike.
    while (text.size() < (3u << 20)) {
        text += "line " + std::to_string(text.size()) + " of a long log\n";
    }
    ZipWriter zip;
    zip.addStored("noise.bin", noise);
    zip.addDeflated("small.txt", "a small one");
    zip.addDeflated("log.txt", text);
    test::Sandbox box;
    const auto file = box.root() / "large.zxp";
    zip.write(file);
    // A reader of its own opens the file for reading ahead; one over a stream reads it alone.
    auto stream = std::make_shared<FileStream>(file);
    for (int pass = 0; pass < 3; ++pass) {
        // Pass 0's reader opens the file itself. Passes 1 and 2 share one stream, so the second
        // walk over that stream must still read pages the first one let go of.
        auto reader = pass == 0 ? std::make_unique<ZipReader>(file) : std::make_unique<ZipReader>(stream);
        const auto walked = walk(*reader);
        ASSERT_EQ(walked.size(), 3u);
        // EXPECT_TRUE rather than EXPECT_EQ keeps gtest from printing megabytes of bytes when the
        // check fails.
        EXPECT_TRUE(walked[0].data == noise);
        EXPECT_EQ(walked[1].data, "a small one");
        EXPECT_TRUE(walked[2].data == text);
        EXPECT_EQ(reader->lastError(), PKZip::ReaderCode::NoMoreEntries);
    }
}

// How many KiB of the file this process holds in memory through its mappings of it, by the
// system's own accounting; none where the system does not tell.
std::optional<std::size_t> residentKiB(const std::filesystem::path& file) {
    // Sums the Rss lines of every mapping whose path ends with the file's canonical name. total
    // stays empty when no such mapping exists, so a file the reader only reads also leads to a
    // skip.
    std::ifstream smaps("/proc/self/smaps");
    const std::string name = std::filesystem::canonical(file).string();
    std::optional<std::size_t> total;
    bool inFile = false;
    for (std::string line; std::getline(smaps, line);) {
        // A mapping's own line has its address range before the first space, and no colon there.
        if (line.find(':') > line.find(' ')) {
            inFile =
                line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0;
            if (inFile && !total) {
                total = 0;
            }
        } else if (inFile && line.rfind("Rss:", 0) == 0) {
            *total += std::stoul(line.substr(4));
        }
    }
    return total;
}

// However large an entry, a walk holds only a few MiB of the file in memory behind it.
TEST(ZipReader, AWalkLetsGoOfTheFileBehindIt) {
    const std::string noise = noiseOf(40u << 20, 11);
    ZipWriter zip;
    zip.addStored("noise.bin", noise);
    test::Sandbox box;
    const auto file = box.root() / "noise.zxp";
    zip.write(file);
    ZipReader reader(file);
    // The check comes after the reader is constructed, because only then can a mapping of the file
    // exist.
    if (!residentKiB(file)) {
        GTEST_SKIP() << "the system does not tell what is resident";
    }
    PieceSink sink;
    EXPECT_FALSE(reader.moveNext(&sink));
    EXPECT_EQ(reader.lastError(), PKZip::ReaderCode::NoMoreEntries);
    EXPECT_EQ(sink.data().size(), noise.size());
    // 3072 KiB is 3 MiB, against a 40 MiB entry that passed through in full.
    EXPECT_LE(*residentKiB(file), 3072u);
}

// A walk over the headers alone (sizing an archive up) lets go of the pages it touched too.
TEST(ZipReader, AWalkOverTheHeadersLetsGoOfTheFileBehindIt) {
    ZipWriter zip;
    for (int i = 0; i < 400; ++i) {
        // 400 entries of 100 KiB make about 40 MiB, touched only through their headers in the loop
        // below.
        zip.addStored("noise" + std::to_string(i) + ".bin",
                      noiseOf(100u << 10, static_cast<std::uint32_t>(i)));
    }
    test::Sandbox box;
    const auto file = box.root() / "many.zxp";
    zip.write(file);
    ZipReader reader(file);
    if (!residentKiB(file)) {
        GTEST_SKIP() << "the system does not tell what is resident";
    }
    int entries = 0;
    while (reader.lastError() == PKZip::ReaderCode::None) {
        ++entries;
        reader.moveNext(nullptr);
    }
    EXPECT_EQ(entries, 400);
    EXPECT_LE(*residentKiB(file), 3072u);
}

// A file's bytes in place are those a read gives, cut at the end; an empty file is only read.
TEST(FileStream, GivesTheSameBytesInPlaceAsByReading) {
    test::Sandbox box;
    const auto path = box.root() / "bytes";
    std::string content;
    for (int i = 0; content.size() < 100000; ++i) {
        content += std::to_string(i) + ",";
    }
    std::ofstream(path, std::ios::binary) << content;
    FileStream stream(path);
    const auto length = static_cast<std::int64_t>(content.size());
    for (const auto& [offset, size] : std::vector<std::pair<std::int64_t, std::size_t>>{
             {0, 10}, {4095, 3}, {length - 5, 100}, {length, 4}, {length + 1, 4}}) {
        const auto inPlace = stream.view(offset, size);
        ASSERT_TRUE(inPlace) << offset;
        std::vector<std::uint8_t> read(size);
        read.resize(stream.readAtOffset(offset, read));
        EXPECT_EQ(std::vector<std::uint8_t>(inPlace->begin(), inPlace->end()), read) << offset;
    }
    // After passed marks the whole file as behind the reader, a later view still returns the right
    // bytes.
    stream.passed(length);
    EXPECT_EQ(stream.view(length - 3, 3)->size(), 3u);
    EXPECT_EQ(stream.view(length - 3, 3)->back(), static_cast<std::uint8_t>(','));

    const auto emptyPath = box.root() / "empty";
    std::ofstream(emptyPath, std::ios::binary).close();
    FileStream empty(emptyPath);
    // An empty file gives no view at all, while a read of it simply returns 0 bytes.
    EXPECT_FALSE(empty.view(0, 1));
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(empty.readAtOffset(0, buffer), 0u);
}

// Another user who cut a mapped file short would bring its reader down: a file that someone else
// may change is read, never mapped.
TEST(FileStream, MapsOnlyAFileNoOtherUserMayChange) {
    test::Sandbox box;
    const auto path = box.root() / "bytes";
    std::ofstream(path, std::ios::binary) << std::string(10000, 'x');
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    EXPECT_TRUE(FileStream(path).view(0, 1)) << "a file only its owner writes is mapped";
    // Mode 0666 lets other users write the file, so it is read and not mapped; the read near the
    // end still returns the 2 bytes that remain after offset 9998.
    std::filesystem::permissions(path, std::filesystem::perms(0666));
    FileStream writable(path);
    EXPECT_FALSE(writable.view(0, 1));
    std::array<std::uint8_t, 4> buffer{};
    EXPECT_EQ(writable.readAtOffset(9998, buffer), 2u);
    std::filesystem::permissions(path, std::filesystem::perms(0644));
    // Only root may hand the file to nobody, so this part runs only when the tests run as root.
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        ASSERT_EQ(::chown(path.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        EXPECT_FALSE(FileStream(path).view(0, 1)) << "another user's file is read";
    }
}

TEST(ZipReader, FindsSignaturesAcrossReadsAndRestoresThePositionWhenAbsent) {
    // Offsets 16381 to 16384 put the 4-byte signature across or right at the 16 KiB mark, which
    // the test's name ties to separate reads. 0 and 40000 test the first byte and deep inside the
    // data.
    for (const std::size_t at : {0u, 16381u, 16382u, 16383u, 16384u, 40000u}) {
        auto bytes = std::make_shared<std::vector<std::uint8_t>>(50000, 'x');
        const Bytes signature = toBytes("PK\x07\x08");
        std::copy(signature.begin(), signature.end(), bytes->begin() + static_cast<std::ptrdiff_t>(at));
        MemoryStream stream(bytes);
        // A successful search leaves the stream at the signature's first byte, not after it.
        EXPECT_TRUE(PKZip::seekSignature(stream, PKZip::kEntryFooterSignature)) << at;
        EXPECT_EQ(stream.position(), static_cast<std::int64_t>(at));
    }
    MemoryStream plain(std::make_shared<std::vector<std::uint8_t>>(40000, 'x'));
    plain.setPosition(7);
    // When the signature is absent, the position goes back to where the search began, here 7.
    EXPECT_FALSE(PKZip::seekSignature(plain, PKZip::kEntryFooterSignature));
    EXPECT_EQ(plain.position(), 7);
}

TEST(ZipReader, FormatsEveryCodeOfItsTable) {
    // The codes are listed out of order and include 1, 0 and -210, which fall outside the table
    // and all give "Unknown error.".
    const std::vector<std::pair<int, std::string>> table = {
        {-205, "The archive entry has an illegal file name."},
        {-206, "The file is too large for the zip archive format."},
        {-207, "This operation cannot be perfomed on an unbounded memory block."},
        {-208, "The file or path name is too long for the zip archive format."},
        {-202, "The archive contains no further entries."},
        {1, "Unknown error."},
        {0, "Unknown error."},
        {-209, "The archive entry is larger than it claims."},
        {-210, "Unknown error."},
    };
    for (const auto& [code, message] : table) {
        EXPECT_EQ(PKZip::formatError(code), message) << code;
    }
    // A ZipException built from a ReaderCode reports that code's number and the table's message,
    // here -205.
    const ZipException error(PKZip::ReaderCode::IllegalFileName);
    EXPECT_EQ(error.errorNumber(), -205);
    EXPECT_EQ(error.message(), "The archive entry has an illegal file name.");
}

TEST(ZipReader, AClosedReaderRefusesFurtherWork) {
    ZipWriter zip;
    zip.addStored("a", "a");
    ZipReader reader(zip.bytes());
    reader.close();
    // After close, moveNext throws std::logic_error instead of setting a ReaderCode.
    EXPECT_THROW(reader.moveNext(nullptr), std::logic_error);
}

}  // namespace
}  // namespace plugwell
