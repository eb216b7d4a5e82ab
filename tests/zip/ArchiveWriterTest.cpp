/*
 * Checks the ZIP writer by writing archives into a sandbox file and reading them back with the
 * core's readZip and ZipReader. The write helper opens a fresh file, passes an ArchiveWriter to a
 * callback that adds entries and calls finish, then closes the file and returns its path. The
 * piecesOf helper builds a source that gives its text in short chunks, so deflated entries are fed
 * across many reads. The tests cover contents, modes, digests, entry order, counts past the
 * classic end record's limit, and a source whose size differs from the declared one.
 */
#include <gtest/gtest.h>

#include <string>

#include "Sandbox.h"
#include "platform/Failure.h"
#include "platform/File.h"
#include "zip/ArchiveWriter.h"
#include "zip/ByteStream.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"

// The core's ZIP writer, read back by the core's reader: what pack writes, install reads.
namespace plugwell {
namespace {

namespace fs = std::filesystem;
using PKZip::ArchiveWriter;
using PKZip::ReaderCode;
using PKZip::ZipReader;

class ArchiveWriterTest : public ::testing::Test {
protected:
    // Writes an archive through `fill` and returns its path.
    fs::path write(const std::function<void(ArchiveWriter&)>& fill) {
        const fs::path path = m_box.root() / "written.zip";
        std::error_code error;
        File file = File::create(path, File::IfExists::Overwrite, 0644, error);
        EXPECT_FALSE(error);
        ArchiveWriter writer(file, path.string());
        fill(writer);
        file.close(error);
        return path;
    }

    // A source that gives `text` a few bytes at a time.
    static ArchiveWriter::Source piecesOf(const std::string& text) {
        // Each call copies min(buffer size, bytes left, 7) and moves `at` forward. Ten bytes come
        // as 7, then 3, then 0. `at` lives in the mutable lambda, so each source keeps its own
        // position.
        return [text, at = std::size_t{0}](std::span<std::uint8_t> buffer) mutable {
            const std::size_t count = std::min<std::size_t>({buffer.size(), text.size() - at, 7});
            std::copy_n(text.data() + at, count, buffer.data());
            at += count;
            return count;
        };
    }

    test::Sandbox m_box;
};

TEST_F(ArchiveWriterTest, WhatItWritesReadsBackWithDigestsAndModes) {
    std::string script;
    for (int i = 0; i < 5000; ++i)
        script += "line " + std::to_string(i) + "\n";
    PKZip::Sha256Digest digest{};
    const fs::path archive = write([&](ArchiveWriter& zip) {
        const std::string type = "application/vnd.adobe.air-ucf-package+zip";
        zip.addStored("mimetype", {reinterpret_cast<const std::uint8_t*>(type.data()), type.size()});
        zip.addFolder("bin/");
        // The returned digest is of the uncompressed source bytes, which is why it equals the
        // sha256 of the script text below.
        digest = zip.addDeflated("bin/tool", script.size(), 0755, piecesOf(script));
        zip.addDeflated("empty.txt", 0, 0644, piecesOf(""));
        zip.addDeflated("Ünïcode.txt", 2, 0644, piecesOf("ok"));
        zip.finish();
    });
    EXPECT_EQ(digest, PKZip::sha256({reinterpret_cast<const std::uint8_t*>(script.data()), script.size()}));
    const fs::path out = m_box.root() / "out";
    // Five items are listed: mimetype, bin/, bin/tool, empty.txt and the Unicode name. The folder
    // entry counts as an item too.
    EXPECT_EQ(PKZip::readZip(archive, out, false, true).size(), 5u);
    EXPECT_EQ(test::readFile(out / "bin" / "tool"), script);
    EXPECT_EQ(test::readFile(out / "Ünïcode.txt"), "ok");
    EXPECT_EQ(fs::file_size(out / "empty.txt"), 0u);
    // The 0755 given to addDeflated survives extraction at least as the owner's execute bit.
    EXPECT_NE(fs::status(out / "bin" / "tool").permissions() & fs::perms::owner_exec, fs::perms::none);

    ZipReader reader(archive);
    // mimetype was added first and stored, which is method 0. A new reader therefore starts on it,
    // uncompressed.
    EXPECT_EQ(reader.currentName(), "mimetype");
    EXPECT_EQ(reader.currentMethod(), 0u);
}

TEST_F(ArchiveWriterTest, MoreEntriesThanTheEndRecordCountsGetZip64EndRecords) {
    // 70000 is more than 65535, the most that the classic end record's 16-bit entry counts can
    // hold. The writer must add Zip64 end records, or the reader's count would come out wrong.
    constexpr int kCount = 70000;
    const fs::path archive = write([&](ArchiveWriter& zip) {
        for (int i = 0; i < kCount; ++i)
            zip.addFolder("f" + std::to_string(i) + "/");
        zip.finish();
    });
    ZipReader reader(archive);
    EXPECT_EQ(reader.count(), static_cast<std::uint64_t>(kCount));
    EXPECT_TRUE(reader.reset(-1));
}

TEST_F(ArchiveWriterTest, ASourceThatChangedSizeIsAFailure) {
    // 3 is less than the ten bytes the source gives and 30 is more. Both a source that runs over
    // and one that runs short must throw.
    for (const std::size_t declared : {std::size_t{3}, std::size_t{30}}) {
        EXPECT_THROW(write([&](ArchiveWriter& zip) {
                         zip.addDeflated("grew.txt", declared, 0644, piecesOf("0123456789"));
                     }),
                     Failure);
    }
}

}  // namespace
}  // namespace plugwell
