/*
 * Runs two ZIP64 packages through the command line and extraction. One, built past the classic
 * entry limit, must inspect cleanly, check to an install verdict and extract every entry. The
 * other has a shifted ZIP64 end record, and inspect and check must both refuse it with the same
 * plain message. Both start from plainPackage's manifest package and use the CheckCommandTest
 * fixture's packages folder and check helper.
 */
#include <gtest/gtest.h>

#include "CheckFixture.h"
#include "CliRun.h"
#include "ZipWriter.h"
#include "zip/ReadZip.h"

// Packages in ZIP64 form, as every writer makes them past 65535 entries, through the command
// line and extraction.
namespace plugwell {
namespace {
namespace fs = std::filesystem;

using test::CheckCommandTest;
using test::runCli;
using test::ZipWriter;

// This is two more than 65535, the most a classic end record can count, so the archive needs the
// ZIP64 end records written after the loop.
constexpr int kManyEntries = 65'537;

TEST_F(CheckCommandTest, APackageOfMoreThan65535EntriesInspectsChecksAndExtracts) {
    ZipWriter zip =
        test::plainPackage(test::manifestXml("com.example.many", "Many", "1.0", {{"PHXS", "[22.0,99.9]"}}));
    for (int i = 0; i < kManyEntries; ++i) {
        // Even indexes get one byte and odd ones are empty, so both sizes pass through the reader;
        // the last index, 65536, is even and so holds "x".
        zip.addStored("many/" + std::to_string(i), i % 2 == 0 ? "x" : "");
    }
    zip.zip64End();
    const fs::path package = m_packages.path() / "Many.zxp";
    zip.write(package);
    // The loop's entries plus the three the plain package already holds; inspect's summary and
    // readZip's result must both count this many.
    const std::size_t entries = kManyEntries + 3;

    const test::CliRun inspected = runCli({"inspect", package.string()});
    EXPECT_EQ(inspected.status, 0) << inspected.err;
    EXPECT_NE(inspected.out.find(std::to_string(entries) + " entries checked, no errors."), std::string::npos)
        << inspected.err;

    const test::CliRun checked = check(package);
    EXPECT_EQ(checked.status, 0) << checked.err;
    EXPECT_NE(checked.out.find("\"verdict\": \"install\""), std::string::npos) << checked.out;

    const fs::path folder = m_packages.path() / "out";
    EXPECT_EQ(PKZip::readZip(package, folder, true, true).size(), entries);
    EXPECT_EQ(test::readFile(folder / "many" / std::to_string(kManyEntries - 1)), "x");
}

TEST_F(CheckCommandTest, ADamagedZip64RecordIsToldInPlainWords) {
    ZipWriter zip =
        test::plainPackage(test::manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "23"}}));
    // Moving the recorded offset by one byte leaves it pointing where the record no longer is.
    zip.zip64End([](ZipWriter::EndRecords& end) { end.recordOffset += 1; });
    const fs::path package = m_packages.path() / "Tone.zxp";
    zip.write(package);

    const test::CliRun inspected = runCli({"inspect", package.string(), "--json"});
    EXPECT_EQ(inspected.status, 1);
    // The message goes to stderr with the program's prefix and also into the JSON error under code
    // -200.
    EXPECT_EQ(inspected.err, "plugwell-cli: The archive's ZIP64 end record is damaged.\n");
    EXPECT_NE(inspected.out.find(
                  R"("error": {"code": -200, "message": "The archive's ZIP64 end record is damaged."})"),
              std::string::npos)
        << inspected.out;

    const test::CliRun checked = check(package, false);
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.err, "plugwell-cli: The archive's ZIP64 end record is damaged.\n");
}

}  // namespace
}  // namespace plugwell
