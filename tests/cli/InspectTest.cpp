/*
 * Tests the CLI inspect command by writing a zip package into a sandbox and running cli::run on it
 * with in-memory streams, then checking the exit status and the text or JSON it prints. Each test
 * builds its archive entries with ZipWriter: stored, deflated, directories, or entries with
 * damaged headers, CRCs or sizes. inspect writes that archive to the one fixed package path, and
 * run captures the status, standard output and standard error in a Result. The tests cover the
 * entry table, the manifest and MXI summaries, notes for manifests that cannot be summarised, the
 * error code for each kind of damage, and package paths that cannot be read.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "Sandbox.h"
#include "ZipWriter.h"
#include "cli/Cli.h"
#include "zip/PKZip.h"

namespace plugwell {
namespace {
namespace fs = std::filesystem;

using test::ZipWriter;

// Everything one CLI run leaves behind: the status cli::run returned and the full text written to
// the out and err streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class InspectTest : public ::testing::Test {
protected:
    // Writes the archive over the single package path, so each call replaces what an earlier call
    // in the same test wrote, then runs inspect on it.
    Result inspect(const ZipWriter& zip, bool json = false) {
        zip.write(package());
        return run(package(), json);
    }
    Result run(const fs::path& file, bool json) {
        std::vector<std::string> arguments = {"inspect", file.string()};
        if (json) {
            arguments.emplace_back("--json");
        }
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        const int status = cli::run(arguments, in, out, err);
        return {status, out.str(), err.str()};
    }
    // Every package the fixture writes goes to Tone.zxp in the sandbox root; the name never
    // changes between calls.
    fs::path package() const { return m_box.root() / "Tone.zxp"; }
    const fs::path& root() const { return m_box.root(); }

private:
    // Sandbox whose root() holds the package file and serves as the folder and missing-file paths
    // in the unreadable-package test.
    test::Sandbox m_box;
};

// The CRC-32 of the text's bytes as PKZip computes it, printed in decimal, the way the JSON output
// writes crc32 values.
std::string crcOf(const std::string& text) {
    return std::to_string(PKZip::crc32Of(test::toBytes(text)));
}

// Three entries are checked: the directory, the deflated manifest and the stored index.html. The
// stored entry shows 13 both as compressed size and as size because "<html></html>" is 13 bytes
// and stored data is not compressed. The Hosts line joins each host code with its range, in the
// order the hosts were given to manifestXml.
TEST_F(InspectTest, ListsEveryEntryAndSummarisesTheManifest) {
    const std::string manifest =
        test::manifestXml("com.example.tone", "Tone", "2.1", {{"PHXS", "[14.0,99.9]"}, {"ILST", "[1,2]"}});
    ZipWriter zip;
    zip.addDirectory("CSXS");
    zip.addDeflated("CSXS/manifest.xml", manifest);
    zip.addStored("index.html", "<html></html>");
    const Result result = inspect(zip);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find("NAME"), std::string::npos);
    EXPECT_NE(result.out.find("CSXS/manifest.xml  deflate"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("index.html         stored   13          13"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("3 entries checked, no errors."), std::string::npos);
    EXPECT_NE(result.out.find("Bundle id: com.example.tone"), std::string::npos);
    EXPECT_NE(result.out.find("Name:      Tone"), std::string::npos);
    EXPECT_NE(result.out.find("Version:   2.1"), std::string::npos);
    EXPECT_NE(result.out.find("Hosts:     PHXS [14.0,99.9], ILST [1,2]"), std::string::npos) << result.out;
}

// The output is compared whole: entries appear in archive order with method 0 for stored, so
// compressedSize equals size ("nested" gives 6 and 6). The mxi summary names the entry it read and
// counts the file elements, which is 2 here: one file source and one folder source.
TEST_F(InspectTest, JsonFollowsTheContractAndSummarisesTheDescriptor) {
    const std::string mxi =
        "<macromedia-extension id=\"com.example.suite\" name=\"Suite\" version=\"3.0\">"
        "<files><file source=\"a.zxp\" file-type=\"CSXS\"/><file source=\"Presets/\" "
        "destination=\"$presets\"/>"
        "</files></macromedia-extension>";
    ZipWriter zip;
    zip.addStored("Suite.MXI", mxi);
    zip.addStored("a.zxp", "nested");
    const Result result = inspect(zip, true);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out,
              "{\"schemaVersion\": 1, \"ok\": true, \"entries\": [\n"
              " {\"name\": \"Suite.MXI\", \"method\": 0, \"compressedSize\": " +
                  std::to_string(mxi.size()) + ", \"size\": " + std::to_string(mxi.size()) +
                  ", \"crc32\": " + crcOf(mxi) +
                  "},\n"
                  " {\"name\": \"a.zxp\", \"method\": 0, \"compressedSize\": 6, \"size\": 6, \"crc32\": " +
                  crcOf("nested") +
                  "}\n], \"mxi\": {\"entry\": \"Suite.MXI\", \"id\": \"com.example.suite\", "
                  "\"name\": \"Suite\", \"version\": \"3.0\", \"files\": 2}}\n");
}

// Neither manifest fails the run (status stays 0). The first is cut off mid-tag. The second
// inflates to 2,097,159 bytes, 2 MiB of spaces plus "<a>" and "</a>", which is over the 1 MiB
// limit named in the note. In JSON that manifest gets no "manifest" key at all.
TEST_F(InspectTest, AManifestThatCannotBeSummarisedIsNotedNotFailed) {
    ZipWriter broken;
    broken.addStored("CSXS/manifest.xml", "<ExtensionManifest");
    const Result malformed = inspect(broken);
    EXPECT_EQ(malformed.status, 0);
    EXPECT_NE(malformed.out.find("CSXS/manifest.xml is not well-formed XML"), std::string::npos)
        << malformed.out;

    ZipWriter huge;
    huge.addDeflated("CSXS/manifest.xml", "<a>" + std::string(std::size_t{2} << 20, ' ') + "</a>");
    const Result large = inspect(huge);
    EXPECT_EQ(large.status, 0);
    EXPECT_NE(large.out.find("CSXS/manifest.xml is larger than 1 MiB and was not read"), std::string::npos);
    EXPECT_EQ(inspect(huge, true).out.find("\"manifest\""), std::string::npos);
}

// bad.txt declares a CRC of 7 that its data does not match, so verification stops there.
// never.txt, which follows it, is never listed. The JSON still lists good.txt and bad.txt and then
// adds the error with code -204, while stderr carries the same message after the "plugwell-cli: "
// prefix.
TEST_F(InspectTest, AFailedCheckListsTheEntriesWalkedAndTheError) {
    ZipWriter zip;
    zip.addStored("good.txt", "good");
    zip.addDeflated("bad.txt", "bad data").crc(7);
    zip.addStored("never.txt", "never");

    const Result json = inspect(zip, true);
    EXPECT_EQ(json.status, 1);
    EXPECT_EQ(json.err, "plugwell-cli: The archive entry failed verification.\n");
    // rfind with a start position of 0 only tries position 0, so this is a starts-with test.
    EXPECT_EQ(
        json.out.rfind("{\"schemaVersion\": 1, \"ok\": false, \"entries\": [\n {\"name\": \"good.txt\"", 0),
        0u)
        << json.out;
    EXPECT_NE(json.out.find("{\"name\": \"bad.txt\", \"method\": 8"), std::string::npos);
    EXPECT_EQ(json.out.find("never.txt"), std::string::npos);
    EXPECT_NE(json.out.find("\"crc32\": 7}\n], \"error\": {\"code\": -204, \"message\": "
                            "\"The archive entry failed verification.\"}}\n"),
              std::string::npos)
        << json.out;

    const Result text = inspect(zip);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.err, "plugwell-cli: The archive entry failed verification.\n");
    EXPECT_NE(text.out.find("bad.txt"), std::string::npos);
}

// Each case damages a one-entry archive in a single way: one trailing byte (-200), a local header
// signature of 1 (-201), method 12 (-203), a name that climbs out with ".." (-205), a size
// declared below the real one (-209), or stored bytes relabelled as deflate (-3). Each case
// expects its code and the start of its message.
TEST_F(InspectTest, ReportsTheCodeOfEachKindOfDamage) {
    struct Case {
        std::string what;
        ZipWriter zip;
        int code;
        std::string message;
    };
    std::vector<Case> cases;
    cases.push_back({"trailing bytes", ZipWriter(), -200, "The archive is not zipped."});
    cases.back().zip.addStored("a", "a");
    cases.back().zip.trailing("!");
    cases.push_back({"a bad header", ZipWriter(), -201, "The archive entry is corrupt."});
    cases.back().zip.addStored("a", "a").localSignature(1);
    cases.push_back(
        {"method 12", ZipWriter(), -203, "The archive entry uses an unsupported compression algorithm."});
    cases.back().zip.addStored("a", "a").method(12);
    cases.push_back({"a way out", ZipWriter(), -205, "The archive entry has an illegal file name."});
    cases.back().zip.addStored("../../evil.txt", "a");
    cases.push_back(
        {"larger than it claims", ZipWriter(), -209, "The archive entry is larger than it claims."});
    // The compressed size is set to the true raw-deflate length, so the only wrong field is the
    // uncompressed size: 4999 declared against 5000 real bytes.
    cases.back()
        .zip.addDeflated("a", std::string(5000, 'a'))
        .declaredSizes(static_cast<std::uint32_t>(test::deflateRaw(std::string(5000, 'a')).size()), 4999);
    // The message is matched only up to "Additional info: ", with its newline as the JSON escape
    // \n, so whatever text follows is not checked.
    cases.push_back({"corrupt deflate data", ZipWriter(), -3,
                     "The input buffer contains invalid or incomplete deflate data.\\nAdditional info: "});
    cases.back().zip.addStored("a", "\xff\xff\xff garbage").method(8);

    for (const Case& c : cases) {
        const Result result = inspect(c.zip, true);
        EXPECT_EQ(result.status, 1) << c.what;
        EXPECT_NE(result.out.find("\"error\": {\"code\": " + std::to_string(c.code) + ", \"message\": \"" +
                                  c.message),
                  std::string::npos)
            << c.what << ": " << result.out;
    }
}

// The directory entry carries data and the unsupported method 12, yet the run passes with 2
// entries checked, because a directory entry's data is not read.
TEST_F(InspectTest, SkipsTheDataOfDirectoryEntriesAsExtractionDoes) {
    ZipWriter zip;
    zip.addStored("folder/", "odd data").method(12);
    zip.addStored("folder/file.txt", "file");
    const Result result = inspect(zip);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("2 entries checked"), std::string::npos);
}

// A missing file exits 1 with empty stdout and an error that quotes the path and ends with "No
// such file or directory". A folder given as the package is refused with "Is a directory", on
// stderr even with --json.
TEST_F(InspectTest, SaysSoWhenThePackageCannotBeRead) {
    const Result missing = run(root() / "missing.zxp", false);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "plugwell-cli: cannot read '" + (root() / "missing.zxp").string() +
                               "': No such file or directory\n");

    const Result folder = run(root(), true);
    EXPECT_EQ(folder.status, 1);
    EXPECT_NE(folder.err.find("Is a directory"), std::string::npos);
}

}  // namespace
}  // namespace plugwell
