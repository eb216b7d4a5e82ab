/*
 * Checks that the inspect and check commands refuse exactly the packages that extraction refuses,
 * and with the same error number. Each PackageCase builds a ZIP through ZipWriter and names the
 * code that all three paths must report. The cases run from good packages, through odd but
 * acceptable layouts, to packages broken in a single way. The parameterized test writes the case
 * into a sandbox and runs inspect and check through the command line, reading an error code from
 * their JSON. It then extracts with PKZip::readZip, catching ArchiveError for its number.
 */
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "zip/ArchiveError.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace {
namespace fs = std::filesystem;

using test::ZipWriter;

// A minimal manifest for the cases that put CSXS/manifest.xml into the package; it gives only the
// bundle attributes.
constexpr std::string_view kManifest =
    R"(<ExtensionManifest ExtensionBundleId="com.example.tone" ExtensionBundleVersion="1.0"/>)";

// One package: a good one, or one broken in a way the reader must refuse.
struct PackageCase {
    // Shown in failure messages to say which case disagreed.
    const char* what;
    // Adds the entries and any damage to an empty writer; the test writes the result to disk
    // afterwards.
    std::function<void(ZipWriter&)> build;
    int code;  // 0 for a package both accept
};

// Cases that share a code show one kind of refusal. Trailing bytes and a damaged ZIP64 end record
// both give -200, while a bad first or later local header, a missing descriptor and a later header
// without its ZIP64 field all give -201.
const PackageCase kCases[] = {
    {"a good package",
     [](ZipWriter& zip) {
         zip.addDirectory("CSXS/");
         zip.addDeflated("CSXS/manifest.xml", kManifest);
         zip.addStored("index.html", "<html/>");
     },
     0},
    {"a descriptor entry with its sizes after the data",
     [](ZipWriter& zip) {
         // The entry whose sizes follow its data must be read to its end so that the stored entry
         // after it is still found.
         zip.addDeflated("a.txt", "alpha alpha alpha").dataDescriptor();
         zip.addStored("b.txt", "beta");
     },
     0},
    {"a name that cleans to the folder itself",
     [](ZipWriter& zip) {
         // The name "/" cleans to the output folder itself, yet the package is still accepted, so
         // such an entry must not make any of the three fail.
         zip.addStored("/", "");
         zip.addStored("a.txt", "alpha");
     },
     0},
    {"a file entry named like an earlier folder",
     [](ZipWriter& zip) {
         zip.addDirectory("js/");
         // A file named "js" after a folder "js/" is accepted by all three.
         zip.addStored("js", "");
     },
     0},
    {"trailing bytes",
     [](ZipWriter& zip) {
         zip.addStored("a", "a");
         // A single byte after the archive's end is enough to refuse it.
         zip.trailing("!");
     },
     -200},
    {"a bad first header", [](ZipWriter& zip) { zip.addStored("a", "a").localSignature(1); }, -201},
    {"a bad later header",
     [](ZipWriter& zip) {
         zip.addStored("a", "a");
         // Only the second header is spoiled, so a reader that stopped after the first entry would
         // miss the fault.
         zip.addStored("b", "b").localSignature(0);
     },
     -201},
    {"a missing data descriptor",
     [](ZipWriter& zip) { zip.addStored("a", "alpha").dataDescriptor().descriptorSignature(0); }, -201},
    {"method 12", [](ZipWriter& zip) { zip.addStored("a", "a").method(12); }, -203},
    {"a wrong CRC", [](ZipWriter& zip) { zip.addStored("bad.txt", "data").crc(1); }, -204},
    {"a wrong CRC in a folder",
     [](ZipWriter& zip) {
         zip.addDirectory("CSXS/");
         // The same CRC fault must be found when the entry sits in a folder and is deflated rather
         // than stored.
         zip.addDeflated("CSXS/manifest.xml", kManifest).crc(7);
     },
     -204},
    {"a way out", [](ZipWriter& zip) { zip.addStored("../../evil.txt", "a"); }, -205},
    {"a dot component", [](ZipWriter& zip) { zip.addStored("a/./b.txt", "a"); }, -205},
    {"an overlong name", [](ZipWriter& zip) { zip.addStored(std::string(256, 'n'), "a"); }, -205},
    {"corrupt deflate data", [](ZipWriter& zip) { zip.addStored("a", "\xff\xff\xff garbage").method(8); },
     -3},
    {"a ZIP64 package",
     [](ZipWriter& zip) {
         // Marking entries zip64 and closing with zip64End gives the ZIP64 layout; with a
         // descriptor on the deflated entry it must still be accepted.
         zip.addDirectory("CSXS/").zip64();
         zip.addDeflated("CSXS/manifest.xml", kManifest).zip64().dataDescriptor();
         zip.addStored("index.html", "<html/>");
         zip.zip64End();
     },
     0},
    {"a damaged ZIP64 end record",
     [](ZipWriter& zip) {
         zip.addStored("a", "a");
         // The ZIP64 end record claims two entries while only one is written, so the package is
         // refused.
         zip.zip64End([](ZipWriter::EndRecords& end) { end.zip64Count = 2; });
     },
     -200},
    {"a later local header without its ZIP64 field",
     [](ZipWriter& zip) {
         zip.addStored("a", "a");
         zip.addStored("b", "b").zip64().zip64Cut(std::nullopt, 24);
     },
     -201},
    {"a ZIP64 entry larger than it claims",
     [](ZipWriter& zip) {
         const std::string data(5000, 'a');
         // The compressed size given is the true deflated size of the 5000 bytes, but the
         // uncompressed size claims 4000, so inflating yields 1000 bytes more than declared and
         // the reader must stop with -209.
         zip.addDeflated("a", data).zip64().declaredSizes(test::deflateRaw(data).size(), 4000);
     },
     -209},
};

class WalkAgreement : public ::testing::TestWithParam<PackageCase> {
protected:
    // All three readers see the same file, written fresh in this test's sandbox.
    fs::path package() const { return m_box.root() / "Tone.zxp"; }

    // The code extraction ends with, 0 for success.
    int extracted() const {
        try {
            // readZip throws ArchiveError on any refusal; returning normally means the package was
            // extracted into out.
            PKZip::readZip(package(), m_box.root() / "out", true, true);
            return 0;
        } catch (const ArchiveError& error) {
            return error.errorNumber();
        }
    }

    // The code inspect reports, 0 for success.
    int inspected() const {
        const test::CliRun run = test::runCli({"inspect", package().string(), "--json"});
        std::smatch code;
        // The JSON output holds "error": {"code": N only when the reader refused the package, and
        // then the exit status must be 1.
        if (std::regex_search(run.out, code, std::regex(R"("error": \{"code": (-?\d+))"))) {
            EXPECT_EQ(run.status, 1);
            return std::stoi(code[1]);
        }
        // No error object means the package was read, so inspect must exit 0.
        EXPECT_EQ(run.status, 0) << run.err;
        return 0;
    }

    // The code check reports, 0 when the reader accepted the package (whatever the verdict).
    int checked() const {
        const fs::path machine = m_box.root() / "machine";
        // check is pointed at a machine root of its own through --root, and the extensions folder
        // under it is made before the run.
        fs::create_directories(machine / "Library/Application Support/Adobe/CEP/extensions");
        const test::CliRun run =
            test::runCli({"--root", machine.string(), "check", package().string(), "--json"});
        std::smatch code;
        if (std::regex_search(run.out, code, std::regex(R"("error": \{"code": (-?\d+))"))) {
            EXPECT_EQ(run.status, 1);
            return std::stoi(code[1]);
        }
        // Status 1 is kept for a refused package; any other status may come from the verdict,
        // which this test does not judge.
        EXPECT_NE(run.status, 1) << run.err;
        return 0;
    }

    test::Sandbox m_box;
};

TEST_P(WalkAgreement, InspectAndCheckAcceptExactlyWhatExtractionAccepts) {
    const PackageCase& c = GetParam();
    ZipWriter zip;
    // The three runs go inspect, check, then extraction over the same file, and any mismatch names
    // the case through its what text.
    c.build(zip);
    zip.write(package());
    EXPECT_EQ(inspected(), c.code) << c.what;
    EXPECT_EQ(checked(), c.code) << c.what;
    EXPECT_EQ(extracted(), c.code) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Packages, WalkAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PackageCase>& info) {
                             // The case descriptions hold spaces, which gtest parameter names may
                             // not contain, so each instance is named by its index instead.
                             return "case" + std::to_string(info.index);
                         });

}  // namespace
}  // namespace plugwell
