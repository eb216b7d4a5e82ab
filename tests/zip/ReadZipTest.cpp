/*
 * Tests readZip and its helpers against archives built byte by byte with the test ZipWriter. Its
 * per-entry setters can falsify CRCs, methods, sizes, signatures, header bytes and host modes. The
 * fixture writes each archive to package.zxp in a sandbox and extracts it into out. It lists the
 * returned paths relative to out, turns a ZipException into its ReaderCode, and checks that
 * nothing appeared beside those two items. Tests cover name cleaning and refusal, links,
 * overwriting, checksums, size bounds, permissions and digest records, plus listsEntry, readEntry,
 * normalizeFilename and createRelativePath.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "Sandbox.h"
#include "ZipWriter.h"
#include "platform/FileSystem.h"
#include "zip/CentralDirectory.h"
#include "zip/DeclaredSize.h"
#include "zip/ExtractedDigests.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"
#include "zip/Zlib.h"

namespace plugwell {
namespace {
namespace fs = std::filesystem;

using PKZip::readZip;
using PKZip::ZipException;
using test::readFile;
using test::ZipWriter;

// Every item under a folder, relative to it: folders end in "/", links in "@".
std::set<std::string> tree(const fs::path& root) {
    std::set<std::string> items;
    // A default recursive_directory_iterator does not descend through directory links. A link to a
    // folder shows up once, marked "@", and its target's contents are not listed.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string name = fs::relative(it->path(), root).string();
        // is_symlink is tested first because is_directory follows the link. Without that order a
        // link to a folder would be listed as "name/".
        items.insert(it->is_symlink() ? name + "@" : it->is_directory() ? name + "/" : name);
    }
    return items;
}

class ReadZipTest : public ::testing::Test {
protected:
    // The archive and the extraction folder are the sandbox's only children, unless a test adds
    // its own; anything else there came out of the extraction folder.
    fs::path archive() const { return m_box.root() / "package.zxp"; }
    fs::path out() const { return m_box.root() / "out"; }
    const fs::path& root() const { return m_box.root(); }

    std::vector<std::string> extract(const ZipWriter& zip, bool overwrite = true, bool verify = true) {
        zip.write(archive());
        std::vector<std::string> listed;
        // readZip returns one path per entry in archive order. Duplicate names and entries that
        // clean to the folder itself each give their own item.
        for (const fs::path& item : readZip(archive(), out(), overwrite, verify)) {
            // An entry that stands for the destination itself is shown as ".".
            listed.push_back(item == out() ? "." : fs::relative(item, out()).string());
        }
        return listed;
    }

    // The code of the ZipException an extraction raises, or 0.
    PKZip::ReaderCode extractionError(const ZipWriter& zip) {
        try {
            extract(zip);
            // None plays the role of the 0 named in the comment above.
            return PKZip::ReaderCode::None;
        } catch (const ZipException& error) {
            return error.code();
        }
    }

    // Only the sandbox root's direct children are compared. A name that escaped out, such as
    // "../evil.txt" landing in the root, appears there as an extra child and fails the comparison.
    void expectNothingOutside(const std::set<std::string>& allowed = {}) {
        std::set<std::string> expected = {"package.zxp", "out"};
        expected.insert(allowed.begin(), allowed.end());
        std::set<std::string> children;
        for (const auto& child : fs::directory_iterator(root())) {
            children.insert(child.path().filename().string());
        }
        EXPECT_EQ(children, expected);
    }

private:
    test::Sandbox m_box;
};

TEST_F(ReadZipTest, ListsOneItemPerEntryInArchiveOrder) {
    ZipWriter zip;
    zip.addDirectory("a/b/");
    zip.addDeflated("a/b/c.txt", "see");
    zip.addStored("x/y/z.txt", "zed");
    zip.addStored("top.txt", "top");
    // Only entries are listed: the implied parents a/, x/ and x/y/ are created on disk but not
    // returned. The folder entry "a/b/" is listed without its slash.
    EXPECT_EQ(extract(zip), (std::vector<std::string>{"a/b", "a/b/c.txt", "x/y/z.txt", "top.txt"}));
    EXPECT_EQ(tree(out()),
              (std::set<std::string>{"a/", "a/b/", "a/b/c.txt", "x/", "x/y/", "x/y/z.txt", "top.txt"}));
    EXPECT_EQ(readFile(out() / "a/b/c.txt"), "see");
    EXPECT_EQ(readFile(out() / "x/y/z.txt"), "zed");
    expectNothingOutside();
}

TEST_F(ReadZipTest, AnEmptyArchiveCreatesOnlyTheFolder) {
    // Even with no entries, out is created as a directory.
    EXPECT_TRUE(extract(ZipWriter()).empty());
    EXPECT_TRUE(fs::is_directory(out()));
    EXPECT_TRUE(tree(out()).empty());

    // Only the folder itself is made: a missing parent is the file system's error.
    EXPECT_THROW(readZip(archive(), root() / "missing" / "out", true, true), fs::filesystem_error);
    EXPECT_FALSE(fs::exists(root() / "missing"));
}

TEST_F(ReadZipTest, CleansEntryNamesIntoPathsUnderTheFolder) {
    struct Case {
        std::string name;
        std::string listed;
    };
    // Leading slashes are dropped and repeated ones collapse. ':' and NUL become '_'. A backslash
    // stays an ordinary character, so "..\\..\\tmp\\evil.txt" is a single file name. Surrounding
    // blanks are trimmed, "..." and ".hidden" stay names, and a byte that is not UTF-8 comes out
    // as the UTF-8 sequence shown.
    const std::vector<Case> cases = {
        {"/etc/f.txt", "etc/f.txt"},
        {"a//b.txt", "a/b.txt"},
        {"a:b.txt", "a_b.txt"},
        {std::string("nul\0byte", 8), "nul_byte"},
        {"dir\\file.txt", "dir\\file.txt"},
        {"..\\..\\tmp\\evil.txt", "..\\..\\tmp\\evil.txt"},
        {"  spaced.txt \t", "spaced.txt"},
        {"...", "..."},
        {".hidden", ".hidden"},
        {"m\x81nchen.txt", "m\xC3\xBCnchen.txt"},
    };
    for (const Case& c : cases) {
        ZipWriter zip;
        zip.addStored(c.name, "data");
        const auto listed = extract(zip);
        ASSERT_EQ(listed.size(), 1u) << c.name;
        EXPECT_EQ(listed[0], c.listed);
        EXPECT_EQ(readFile(out() / c.listed), "data") << c.name;
    }
    expectNothingOutside();
}

TEST_F(ReadZipTest, RefusesNamesThatLeadOutOfTheFolder) {
    // Any "." or ".." component is refused, even one that would stay inside the folder, as "a/.."
    // does. A 256-character component is refused too.
    const std::vector<std::string> names = {
        "../evil.txt", "a/../../evil.txt", "..",        "../", "/../evil.txt",
        "a/..",        "./x.txt",          "a/./b.txt", ".",   "ok/" + std::string(256, 'n'),
    };
    for (const std::string& name : names) {
        ZipWriter zip;
        zip.addStored("before.txt", "fine");
        zip.addStored(name, "evil");
        EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::IllegalFileName) << name;
        // before.txt was written before the bad name was reached. Extraction stops at the bad
        // entry and does not undo the earlier ones.
        EXPECT_EQ(tree(out()), (std::set<std::string>{"before.txt"})) << name;
        expectNothingOutside();
        // out is cleared so each name starts from an empty folder.
        fs::remove_all(out());
    }
}

TEST_F(ReadZipTest, NamesThatCleanToNothingStandForTheFolderItself) {
    ZipWriter zip;
    zip.addStored("/", "ignored");
    zip.addStored("//", "");
    zip.addDirectory("");
    zip.addStored("", "ignored");
    zip.addStored("   ", "");
    // "/", "//", "" and blanks all clean to the destination itself. Each is listed as "." and
    // writes nothing, even when it carries data.
    EXPECT_EQ(extract(zip), (std::vector<std::string>{".", ".", ".", ".", "."}));
    EXPECT_TRUE(tree(out()).empty());
    expectNothingOutside();
}

TEST_F(ReadZipTest, ADestinationReachedThroughALinkStaysALink) {
    // The caller chose the destination; an entry that stands for it must not replace it.
    fs::create_directories(root() / "real");
    // chosen is a link the caller picked. Extraction must write through it into real, not replace
    // it with a folder or file.
    fs::create_directory_symlink(root() / "real", root() / "chosen");
    ZipWriter zip;
    zip.addStored("", "data");
    zip.addStored("inside.txt", "inside");
    zip.write(archive());
    // Two items come back: the "" entry standing for the destination, and inside.txt.
    EXPECT_EQ(readZip(archive(), root() / "chosen", true, true).size(), 2u);
    EXPECT_TRUE(fs::is_symlink(root() / "chosen"));
    EXPECT_EQ(readFile(root() / "real" / "inside.txt"), "inside");
}

TEST_F(ReadZipTest, AFileEntryOverAnExistingFolderIsSkipped) {
    fs::create_directories(out() / "taken");
    ZipWriter zip;
    zip.addStored("taken", "data").method(12);  // its data is not even looked at
    zip.addStored("after.txt", "after");
    // The skipped entry is still listed, and extraction goes on to after.txt.
    EXPECT_EQ(extract(zip), (std::vector<std::string>{"taken", "after.txt"}));
    EXPECT_TRUE(fs::is_directory(out() / "taken"));
}

TEST_F(ReadZipTest, AFileOnTheWayIsNotADirectory) {
    ZipWriter zip;
    zip.addStored("f", "a file");
    zip.addStored("f/g.txt", "cannot be");
    zip.write(archive());
    try {
        readZip(archive(), out(), true, true);
        FAIL() << "extraction went through a file";
    } catch (const Failure& error) {
        // The message names the entry that should have been a folder, quoted.
        EXPECT_STREQ(error.what(), "'f' is not a directory!");
    }
    // f keeps the data written before g.txt failed. Nothing is rolled back.
    EXPECT_EQ(readFile(out() / "f"), "a file");
}

TEST_F(ReadZipTest, ReplacesExistingFilesAndListsDuplicatesTwice) {
    fs::create_directories(out());
    std::ofstream(out() / "same.txt") << "old and longer content";
    ZipWriter zip;
    zip.addStored("same.txt", "first");
    zip.addDeflated("same.txt", "second");
    // Both duplicates are listed and the last one wins. Its shorter content shows that the old,
    // longer file was truncated, not patched.
    EXPECT_EQ(extract(zip), (std::vector<std::string>{"same.txt", "same.txt"}));
    EXPECT_EQ(readFile(out() / "same.txt"), "second");

    ZipWriter again;
    again.addStored("same.txt", "third");
    // With overwrite off, an existing file is a Failure and keeps its previous content.
    EXPECT_THROW(extract(again, false), Failure);
    EXPECT_EQ(readFile(out() / "same.txt"), "second");
}

TEST_F(ReadZipTest, NeverWritesThroughALink) {
    const fs::path outside = root() / "outside";
    fs::create_directories(outside);
    std::ofstream(outside / "target.txt") << "keep me";
    fs::create_directories(out());
    fs::create_directory_symlink(outside, out() / "linkdir");
    fs::create_symlink(outside / "target.txt", out() / "link.txt");
    fs::create_symlink(outside / "missing.txt", out() / "dangling.txt");

    ZipWriter file;
    file.addStored("link.txt", "replaced");
    file.addStored("dangling.txt", "also replaced");
    // A link at the target name, live or dangling, is replaced by a regular file.
    // outside/target.txt is never written.
    EXPECT_EQ(extract(file), (std::vector<std::string>{"link.txt", "dangling.txt"}));
    EXPECT_EQ(readFile(out() / "link.txt"), "replaced");
    EXPECT_FALSE(fs::is_symlink(out() / "link.txt"));
    EXPECT_FALSE(fs::is_symlink(out() / "dangling.txt"));

    ZipWriter through;
    through.addStored("linkdir/target.txt", "written through the link");
    through.write(archive());
    // A path whose parent is a directory link is refused rather than followed.
    EXPECT_THROW(readZip(archive(), out(), true, true), Failure);

    ZipWriter intoLink;
    intoLink.addDirectory("linkdir/sub/");
    intoLink.write(archive());
    // The same holds for a folder entry: sub is never created inside the linked directory.
    EXPECT_THROW(readZip(archive(), out(), true, true), Failure);

    EXPECT_EQ(tree(outside), (std::set<std::string>{"target.txt"}));
    EXPECT_EQ(readFile(outside / "target.txt"), "keep me");
    expectNothingOutside({"outside"});
}

TEST_F(ReadZipTest, AWrongChecksumFailsAfterTheFileWasWritten) {
    ZipWriter zip;
    // crc(1) stores a wrong CRC. The check runs only after the data is on disk, so bad.txt stays
    // complete and next.txt is never reached.
    zip.addDeflated("bad.txt", "all of the data").crc(1);
    zip.addStored("next.txt", "next");
    EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::VerificationFailed);
    EXPECT_EQ(readFile(out() / "bad.txt"), "all of the data");
    EXPECT_FALSE(fs::exists(out() / "next.txt"));

    fs::remove_all(out());
    // With verify off the CRC is not checked, and both entries extract.
    EXPECT_EQ(extract(zip, true, false), (std::vector<std::string>{"bad.txt", "next.txt"}));
}

TEST_F(ReadZipTest, AnUnsupportedMethodLeavesAnEmptyFile) {
    ZipWriter zip;
    zip.addStored("bzip2.bin", "not really bzip2").method(12);
    // The output file is created before the method is examined, so an empty file remains.
    EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::UnsupportedMethod);
    EXPECT_TRUE(fs::exists(out() / "bzip2.bin"));
    EXPECT_EQ(fs::file_size(out() / "bzip2.bin"), 0u);
}

TEST_F(ReadZipTest, ACorruptLaterHeaderFailsAfterThePreviousEntryIsComplete) {
    ZipWriter zip;
    zip.addStored("first.txt", "complete");
    // The second entry's local header has a wrong signature. first.txt is finished before that
    // header is read.
    zip.addStored("second.txt", "never").localSignature(0x504B0000);
    EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::EntryCorrupt);
    EXPECT_EQ(readFile(out() / "first.txt"), "complete");
}

TEST_F(ReadZipTest, CorruptDeflateDataRaisesZlibsError) {
    ZipWriter zip;
    zip.addStored("broken", "\xff\xff\xff\xff this is no deflate stream").method(8);
    zip.write(archive());
    try {
        readZip(archive(), out(), true, true);
        FAIL() << "corrupt data was accepted";
    } catch (const zlib::ZlibException& error) {
        // -3 is zlib's Z_DATA_ERROR. It surfaces as a ZlibException, not a ZipException.
        EXPECT_EQ(error.errorNumber(), -3);
    }
}

TEST_F(ReadZipTest, AnArchiveThatCannotBeReadCreatesNothing) {
    ZipWriter zip;
    zip.addStored("a.txt", "a");
    // With bytes appended after the end record, the archive is refused as NotZipped before out is
    // made.
    zip.trailing("junk");
    EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::NotZipped);
    EXPECT_FALSE(fs::exists(out()));

    // A missing archive fails as a Failure, also before out is created.
    EXPECT_THROW(readZip(root() / "missing.zxp", out(), true, true), Failure);
    EXPECT_FALSE(fs::exists(out()));
}

TEST_F(ReadZipTest, AnEntryLargerThanItClaimsIsDamage) {
    struct Case {
        std::string what;
        bool deflate;
        std::size_t size;
        std::uint32_t declared;
    };
    // Small entries are decoded whole, large ones stream: both paths must hold the bound.
    const std::vector<Case> cases = {
        {"stored", false, 1000, 999},
        {"deflated, decoded whole", true, 100'000, 1000},
        {"deflated, declared as nothing", true, 10, 0},
        {"deflated, streamed", true, std::size_t{6} << 20, 3u << 20},
    };
    for (const Case& c : cases) {
        const std::string data(c.size, 'x');
        const std::string payload = c.deflate ? test::deflateRaw(data) : data;
        ZipWriter zip;
        zip.addStored("before.txt", "whole");
        (c.deflate ? zip.addDeflated("big.bin", data) : zip.addStored("big.bin", data))
            .declaredSizes(static_cast<std::uint32_t>(payload.size()), c.declared);
        zip.addStored("after.txt", "never");
        // Each case starts with no out folder, so before.txt and big.bin come only from this run.
        fs::remove_all(out());
        EXPECT_EQ(extractionError(zip), PKZip::ReaderCode::EntryLargerThanDeclared) << c.what;
        EXPECT_EQ(readFile(out() / "before.txt"), "whole") << c.what;
        // Writing stops at the declared size, so big.bin never holds more than it claimed.
        EXPECT_LE(fs::file_size(out() / "big.bin"), c.declared) << c.what;
        EXPECT_FALSE(fs::exists(out() / "after.txt")) << c.what;
        // declaredSize adds the declared uncompressed sizes: 5 for "whole", c.declared, and 5 for
        // "never". The stored case gives 5 + 999 + 5 = 1009.
        EXPECT_EQ(PKZip::declaredSize(archive()), 5 + c.declared + 5) << c.what;
    }
    EXPECT_EQ(PKZip::formatError(PKZip::ReaderCode::EntryLargerThanDeclared),
              "The archive entry is larger than it claims.");
}

TEST_F(ReadZipTest, KeepsTheExecutableBitsOfEntriesMadeOnUnix) {
    // A fixed umask of 022 makes the expected modes deterministic. The saved one is restored right
    // after extraction.
    const mode_t saved = ::umask(022);
    struct Case {
        std::string name;
        std::uint8_t host;
        std::uint32_t mode;
        fs::perms expected;
    };
    const auto perms = [](unsigned bits) { return static_cast<fs::perms>(bits); };
    // The traced rule is 0644 plus the entry's execute bits, for Unix-made entries. 0700 gives
    // 0744, and 06777 gives 0755 with set-id and extra write bits gone. A mode with no type bits
    // is treated as a file. A DOS host's mode is ignored, giving 0644.
    const std::vector<Case> cases = {
        {"tool", 3, 0100755, perms(0755)},
        {"plain.txt", 3, 0100644, perms(0644)},
        {"owner-only", 3, 0100700, perms(0744)},
        // No set-id or sticky bit, no write beyond the umask.
        {"setuid", 3, 0106777, perms(0755)},
        {"sticky", 3, 0101755, perms(0755)},
        // A link's 0777 is no executable bit: links arrive as plain files.
        {"link", 3, 0120777, perms(0644)},
        {"from-dos", 0, 0100755, perms(0644)},
        {"no-type", 3, 0755, perms(0755)},
    };
    ZipWriter zip;
    zip.addDirectory("bin/");
    for (const Case& c : cases) {
        // madeBy sets the creating host and the Unix mode the entry carries.
        zip.addDeflated("bin/" + c.name, "#!/bin/sh\n").madeBy(c.host, c.mode);
    }
    extract(zip);
    ::umask(saved);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::status(out() / "bin" / c.name).permissions(), c.expected) << c.name;
    }
}

// The SHA-256 of what the file holds now.
PKZip::Sha256Digest digestOf(const fs::path& file) {
    const std::string data = readFile(file);
    return PKZip::sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

FileInfo statusOf(const fs::path& file) {
    std::error_code error;
    const std::optional<FileInfo> status = linkStatusOf(file, error);
    EXPECT_TRUE(status) << file << ": " << error.message();
    // The test fails if the status cannot be read, and a default FileInfo is returned so the
    // lookup still runs.
    return status.value_or(FileInfo{});
}

TEST_F(ReadZipTest, RecordsTheDigestOfEveryFileItWritesAsItIsNow) {
    // Enough files that the read-ahead decodes some and the caller others, one large enough to
    // stream, an empty one, and a name written twice.
    ZipWriter zip;
    zip.addDirectory("folder/");
    zip.addStored("empty.txt", "");
    zip.addStored("same.txt", "first");
    for (int i = 0; i < 40; ++i) {
        zip.addDeflated("folder/file" + std::to_string(i) + ".js", std::string(1000 + i * 997, 'a' + i % 26));
        zip.addStored("folder/raw" + std::to_string(i) + ".bin", std::string(500 + i, static_cast<char>(i)));
    }
    zip.addDeflated("large.bin", std::string(3u << 20, 'L') + "end");
    zip.addStored("large-stored.bin", std::string((2u << 20) + 7, 'S'));
    zip.addDeflated("same.txt", "second, longer");
    zip.addStored("described.txt", "sizes after the data").dataDescriptor();
    zip.write(archive());
    PKZip::ExtractedDigests digests;
    // The last argument receives a digest for each file written. The fifth stays null.
    readZip(archive(), out(), true, true, nullptr, &digests);

    std::size_t files = 0;
    for (const auto& item : fs::recursive_directory_iterator(out())) {
        if (!item.is_regular_file()) {
            // Folders get no record.
            EXPECT_EQ(digests.find(statusOf(item.path())), nullptr) << item.path();
            continue;
        }
        ++files;
        const PKZip::Sha256Digest* recorded = digests.find(statusOf(item.path()));
        ASSERT_NE(recorded, nullptr) << item.path();
        EXPECT_EQ(*recorded, digestOf(item.path())) << item.path();
    }
    // The 85 files are empty.txt, same.txt, 40 .js files, 40 .bin files, large.bin,
    // large-stored.bin and described.txt.
    EXPECT_EQ(files, 85u);
    EXPECT_EQ(digests.size(), files);  // same.txt once, as it was written last

    // A file changed or replaced since is no longer known; one written by others never was.
    std::ofstream(out() / "empty.txt", std::ios::app) << "x";
    EXPECT_EQ(digests.find(statusOf(out() / "empty.txt")), nullptr);
    std::ofstream(root() / "other.txt") << "first";
    // The replacement holds "first", like the first same.txt entry, but it is a different file, so
    // it is unknown.
    fs::rename(root() / "other.txt", out() / "same.txt");
    EXPECT_EQ(digests.find(statusOf(out() / "same.txt")), nullptr);
    // An untouched file is still found.
    EXPECT_NE(digests.find(statusOf(out() / "large.bin")), nullptr);

    // Without a record to fill, nothing is hashed and the files are the same.
    const fs::path plain = root() / "plain";
    // No digests pointer is passed. The extracted data must match the earlier run byte for byte.
    readZip(archive(), plain, true, true);
    EXPECT_EQ(digestOf(plain / "large.bin"), digestOf(out() / "large.bin"));
}

TEST_F(ReadZipTest, ARecordNeverOutlivesTheWriteItDescribes) {
    // Every file a record answers for holds what the record says, even after a failed extraction.
    const auto expectRecordsTrue = [&](const PKZip::ExtractedDigests& digests) {
        for (const auto& item : fs::recursive_directory_iterator(out())) {
            const PKZip::Sha256Digest* recorded = digests.find(statusOf(item.path()));
            if (recorded != nullptr) {
                EXPECT_EQ(*recorded, digestOf(item.path())) << item.path();
            }
        }
    };
    // The same name again, same size, with data that fails its CRC after it was written.
    ZipWriter twice;
    twice.addStored("same.txt", "aaaa");
    // Same name and same size as "aaaa". Its CRC fails after "bbbb" is on disk, so no record may
    // still claim the first digest for this file.
    twice.addStored("same.txt", "bbbb").crc(0);
    twice.write(archive());
    PKZip::ExtractedDigests digests;
    EXPECT_THROW(readZip(archive(), out(), true, true, nullptr, &digests), ZipException);
    EXPECT_EQ(readFile(out() / "same.txt"), "bbbb");
    expectRecordsTrue(digests);

    // A last header whose name runs up to the central directory: its file is made, but no data
    // is copied, so the previous entry's digest must not be taken for it.
    ZipWriter runOn;
    runOn.addStored("a.txt", "first");
    runOn.addStored("b.txt", "second");
    test::Bytes bytes = runOn.bytes();
    const std::size_t second = 30 + 5 + 5;  // after a.txt's header, name and data
    // Byte 26 of a local header is the low byte of the name length. Setting it to 11 makes the
    // name "b.txtsecond", which swallows the data, so the header's data would begin at the central
    // directory. The second header starts at 40: a 30-byte fixed header plus "a.txt" plus "first".
    bytes[second + 26] = static_cast<std::uint8_t>(std::string("b.txtsecond").size());
    fs::remove_all(out());
    {
        std::ofstream file(archive(), std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    PKZip::ExtractedDigests again;
    readZip(archive(), out(), true, true, nullptr, &again);
    // The file is created but receives no data.
    EXPECT_EQ(readFile(out() / "b.txtsecond"), "");
    expectRecordsTrue(again);
}

TEST_F(ReadZipTest, TellsWhetherTheDirectoryNamesAnEntryThatExtractsToAPath) {
    // Matching ignores case and cleans leading and repeated slashes. A trailing slash, an extra
    // parent folder or a longer name does not match.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"META-INF/signatures.xml", true},    {"meta-inf/Signatures.XML", true},
        {"/META-INF//signatures.xml", true},  {"META-INF/signatures.xml/", false},
        {"x/META-INF/signatures.xml", false}, {"META-INF/signatures.xml.bak", false},
    };
    for (const auto& [name, listed] : cases) {
        ZipWriter zip;
        zip.addStored("mimetype", "application/vnd.adobe.air-ucf-package+zip");
        zip.addStored(name, "<signatures/>");
        zip.addDeflated("index.html", "<html/>");
        zip.write(archive());
        EXPECT_EQ(PKZip::listsEntry(archive(), "META-INF/signatures.xml"), listed) << name;
    }
    // Extraction writes ':' as '_', in the last component too.
    const std::vector<std::pair<std::string, bool>> replaced = {
        {"META-INF/a:b.xml", true}, {"META-INF/a_b.xml", true}, {"META-INF/a:bc.xml", false}};
    for (const auto& [name, listed] : replaced) {
        ZipWriter zip;
        zip.addStored(name, "x");
        zip.write(archive());
        EXPECT_EQ(PKZip::listsEntry(archive(), "META-INF/a_b.xml"), listed) << name;
    }
}

TEST_F(ReadZipTest, ReadsOneEntryByItsExactNameWhenItIsSmallAndSound) {
    ZipWriter zip;
    zip.addStored("META-INF/signatures.xml", "first");
    zip.addDeflated("index.html", "<html/>");
    zip.addDeflated("META-INF/signatures.xml", "last, deflated");
    zip.addStored("bad.xml", "damaged").crc(1);
    zip.addStored("big.xml", std::string(2000, 'b'));
    zip.write(archive());
    // The last entry of a duplicated name wins, and deflated data is decoded.
    EXPECT_EQ(PKZip::readEntry(archive(), "META-INF/signatures.xml", 1000), "last, deflated");
    EXPECT_EQ(PKZip::readEntry(archive(), "index.html", 1000), "<html/>");
    // Unlike listsEntry, the name must match exactly, including case. A failed CRC gives nullopt.
    EXPECT_EQ(PKZip::readEntry(archive(), "meta-inf/signatures.xml", 1000), std::nullopt);
    EXPECT_EQ(PKZip::readEntry(archive(), "bad.xml", 1000), std::nullopt);
    // 2000 bytes exceed a 1000 limit. A limit equal to the size is accepted.
    EXPECT_EQ(PKZip::readEntry(archive(), "big.xml", 1000), std::nullopt);
    EXPECT_EQ(PKZip::readEntry(archive(), "big.xml", 2000), std::string(2000, 'b'));
}

TEST(NormalizeFilename, ReplacesOnlyReservedCharacters) {
    // Only ':' and NUL are replaced. Blanks, dots and backslashes pass through unchanged, unlike
    // extraction's cleaning.
    EXPECT_EQ(PKZip::normalizeFilename("a:b:c"), "a_b_c");
    EXPECT_EQ(PKZip::normalizeFilename(std::string("a\0b", 3)), "a_b");
    EXPECT_EQ(PKZip::normalizeFilename(" .. x\\y "), " .. x\\y ");
}

TEST(CreateRelativePath, GivesNoItemWithoutARootFolder) {
    test::Sandbox box;
    std::ofstream(box.root() / "file") << "x";
    // No root, a root that is a regular file, and a missing root each give no path.
    EXPECT_FALSE(PKZip::createRelativePath(std::nullopt, "a"));
    EXPECT_FALSE(PKZip::createRelativePath(box.root() / "file", "a"));
    EXPECT_FALSE(PKZip::createRelativePath(box.root() / "missing", "a"));
    // The parent folders p/q are created, but the last component r itself is not.
    EXPECT_EQ(PKZip::createRelativePath(box.root(), "p/q/r"), box.root() / "p/q/r");
    EXPECT_TRUE(fs::is_directory(box.root() / "p/q"));
    EXPECT_FALSE(fs::exists(box.root() / "p/q/r"));
}

}  // namespace
}  // namespace plugwell
