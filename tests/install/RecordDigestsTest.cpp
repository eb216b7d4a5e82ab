#include <gtest/gtest.h>

#include <fstream>

#include "Sandbox.h"
#include "install/InstallRecord.h"
#include "platform/FileSystem.h"
#include "zip/ExtractedDigests.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;

std::string hexOf(const PKZip::Sha256Digest& digest) {
    std::string text;
    for (const std::uint8_t byte : digest) {
        text += "0123456789abcdef"[byte >> 4];
        text += "0123456789abcdef"[byte & 0x0F];
    }
    return text;
}

TEST(RecordDigests, AFileUnchangedSinceItsExtractionIsNotReadAgainAndAChangedOneIs) {
    test::Sandbox box;
    const fs::path file = box.write("tmp/Tone/index.html", "panel");
    const fs::path other = box.write("tmp/Tone/other.html", "other");
    std::error_code error;
    // A digest that is not the file's own: only a record that takes the extraction's word shows it.
    const std::string said = "what the extraction hashed";
    const PKZip::Sha256Digest taken =
        PKZip::sha256(std::span(reinterpret_cast<const std::uint8_t*>(said.data()), said.size()));
    PKZip::ExtractedDigests known;
    known.record(*linkStatusOf(file, error), taken);

    const fs::path placedAt = box.root() / "Library" / "Tone";
    RecordedItem item = recordItem(file.parent_path(), placedAt, true, &known);
    ASSERT_EQ(item.entries.size(), 3u);
    EXPECT_EQ(item.entries[1].relative, "index.html");
    EXPECT_EQ(item.entries[1].sha256, hexOf(taken));
    // A file the extraction did not hash is read.
    EXPECT_EQ(item.entries[2].sha256, fileSha256(other));

    // Written to since: read again, whatever the extraction said.
    std::ofstream(file, std::ios::app) << "!";
    item = recordItem(file.parent_path(), placedAt, true, &known);
    EXPECT_EQ(item.entries[1].sha256, fileSha256(file));
    EXPECT_NE(item.entries[1].sha256, hexOf(taken));
}

}  // namespace
}  // namespace plugwell
