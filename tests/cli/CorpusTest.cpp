#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Sandbox.h"
#include "cli/Cli.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"
#include "zip/Zlib.h"

// Third-party archives from other projects' test suites, kept beside the checkout (never in it).
// Their own verdicts are their readers'; ours follow our rules: local headers walked from the first
// central-directory record, stored and deflate only, signed data descriptors only, ZIP64 records
// read where the records say they are.
namespace plugwell {
namespace {
namespace fs = std::filesystem;

const fs::path kCorpus = PLUGWELL_ZIP_CORPUS;

// Extraction stopped at a path component that exists as a file.
constexpr int kNotADirectory = 1000;

// Outcomes we can state. Archives not listed must still end in success or a code of our table.
const std::map<std::string, int>& statedOutcomes() {
    static const std::map<std::string, int> outcomes = {
        // Plain valid archives, including descriptors, comments, names in both encodings and the
        // count field that wrapped at 65536 (we never trust the count).
        {"go/test.zip", 0},
        {"go/dd.zip", 0},
        {"go/subdir.zip", 0},
        {"go/winxp.zip", 0},
        {"go/unix.zip", 0},
        {"go/crc32-not-streamed.zip", 0},
        {"go/go-with-datadesc-sig.zip", 0},
        {"go/utf8-infozip.zip", 0},
        {"go/utf8-osx.zip", 0},
        {"go-inline/biggest.zip", 0},
        {"go-inline/bigger.zip", 0},
        {"go-inline/r-recursive.zip", 0},
        {"go-inline/issue12449-not-zip64.zip", 0},
        // ZIP64 end records and extended information, streamed ZIP64 entries with 8-byte sizes in
        // their data descriptors.
        {"go/zip64.zip", 0},
        {"go/zip64-2.zip", 0},
        {"libzip/zip64.zip", 0},
        {"libzip/streamed-zip64.zip", 0},
        {"libarchive/test_read_format_zip_zip64a.zip", 0},
        {"libarchive/test_read_format_zip_zip64b.zip", 0},
        {"libarchive/test_basic.zip", 0},
        {"libarchive/test_singlefile.zip", 0},
        {"libarchive/test_I.zip", 0},
        {"libarchive/test_read_format_zip_comment_stored_2.zip", 0},
        {"libarchive/test_read_format_zip_high_compression.zip", 0},
        {"libarchive/test_read_format_zip_filename_utf8_jp.zip", 0},
        {"libzip/test.zip", 0},
        {"libzip/teststored.zip", 0},
        {"libzip/testdeflated.zip", 0},
        {"libzip/testempty.zip", 0},
        {"libzip/test-cp437.zip", 0},
        {"libzip/testfile-cp437.zip", 0},
        {"libzip/test-utf8.zip", 0},
        {"libzip/testfile-long-comment.zip", 0},
        {"libzip/streamed.zip", 0},
        {"libzip/manyfiles.zip", 0},
        {"cpython/zipdir.zip", 0},
        {"cpython/zip_cp437_header.zip", 0},
        // Wrong CRCs.
        {"cpython/stored-bad-crc.zip", -204},
        {"cpython/deflate-bad-crc.zip", -204},
        {"libzip/broken.zip", -204},
        {"libzip/gap.zip", -204},
        {"libzip/incons-data.zip", -204},
        // Data that decodes to more than the header declares (encrypted data read as plain has
        // its 12-byte encryption header on top).
        {"libarchive/test_read_format_zip_size_exceeds_declared_deflate.zip", -209},
        {"libarchive/test_read_format_zip_size_exceeds_declared_stored.zip", -209},
        {"libzip/incons-stored-size.zip", -209},
        {"libzip/incons-local-compsize-larger.zip", -209},
        {"libzip/encrypt.zip", -209},
        {"libarchive/test_option_passphrase.zip", -209},
        // Methods other than stored and deflate (bzip2, LZMA, XZ, zstd, PPMd, AES).
        {"libzip/testbzip2.zip", -203},
        {"libzip/testfile-lzma.zip", -203},
        {"libzip/testfile-xz.zip", -203},
        {"libzip/testfile-zstd.zip", -203},
        {"libarchive/test_read_format_zip_bzip2.zipx", -203},
        {"libarchive/test_read_format_zip_ppmd8.zipx", -203},
        {"libarchive/test_read_format_zip_winzip_aes128.zip", -203},
        {"libarchive/test_read_format_zip_symlink_unsupported_compression.zip", -203},
        // Damaged ZIP64 records: a count the directory cannot hold, fake records, a compressed size
        // past the end, offsets not moved past a prefix (as with exe_with_zip).
        {"go-inline/cve-2021-33196-zip64-count.zip", -200},
        {"go-inline/issue10956-malformed.zip", -200},
        {"libzip/incons-zip64-checkcons-overflow.zip", -201},
        {"cpython/exe_with_z64", -200},
        // Not archives, cut short, or with bytes after the comment.
        {"go/gophercolor16x16.png", -200},
        {"libzip/bogus.zip", -200},
        {"libzip/testfile-truncated.zip", -200},
        {"libzip/testextrabytes.zip", -200},
        {"libarchive/test_read_format_zip_malformed1.zip", -200},
        // Names with ".." components.
        {"go-inline/cve-2021-27919-dotdot.zip", -205},
        {"snyk/zip-slip.zip", -205},
        {"megamansec/dotdot-slip.zip", -205},
        // Absolute and backslash names land inside the folder; links arrive as plain files.
        {"megamansec/abs-slip.zip", 0},
        {"megamansec/backslash-slip.zip", 0},
        {"megamansec/exfil-slip.zip", 0},
        {"megamansec/toctou-slip.zip", 0},
        {"go-inline/cve-2021-41772-slashes.zip", 0},
        {"snyk/zip-slip-win.zip", 0},
    };
    return outcomes;
}

int extractInto(const fs::path& archive, const fs::path& folder) {
    try {
        PKZip::readZip(archive, folder, true, true);
        return 0;
    } catch (const PKZip::ZipException& error) {
        return error.errorNumber();
    } catch (const zlib::ZlibException& error) {
        return error.errorNumber();
    } catch (const Failure& failure) {
        // Every other failure of extraction is a file in the way of a folder.
        EXPECT_EQ(failure.cause(), Cause::FileSystem) << failure.what();
        return kNotADirectory;
    }
}

// The code inspect reports, 0 for success.
int inspectCode(const fs::path& archive) {
    std::istringstream in;
    std::ostringstream out;
    std::ostringstream err;
    const int status = cli::run({"inspect", archive.string(), "--json"}, in, out, err);
    // Only a failure is told on stderr.
    EXPECT_EQ(err.str().empty(), status == 0) << err.str();
    EXPECT_TRUE(err.str().empty() || err.str().rfind("plugwell-cli: ", 0) == 0) << err.str();
    const std::string json = out.str();
    if (status == 0) {
        EXPECT_EQ(json.rfind("{\"schemaVersion\": 1, \"ok\": true", 0), 0u);
        return 0;
    }
    EXPECT_EQ(status, 1);
    const std::string key = "\"error\": {\"code\": ";
    const std::size_t at = json.find(key);
    EXPECT_NE(at, std::string::npos) << json;
    return at == std::string::npos ? 1 : std::stoi(json.substr(at + key.size()));
}

// Every file of the corpus by its path inside it; one empty name, which skips, when it is absent.
std::vector<std::string> corpusFiles() {
    std::vector<std::string> files;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(kCorpus, error); !error && it != fs::end(it);
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (it->is_regular_file() && name != "SHA256SUMS" && it->path().extension() != ".md") {
            files.push_back(fs::relative(it->path(), kCorpus).string());
        }
    }
    std::sort(files.begin(), files.end());
    return files.empty() ? std::vector<std::string>{""} : files;
}

std::string testName(const ::testing::TestParamInfo<std::string>& info) {
    std::string name = info.param.empty() ? "absent" : info.param;
    for (char& c : name) {
        c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    }
    return name;
}

class ZipCorpus : public ::testing::TestWithParam<std::string> {};

TEST_P(ZipCorpus, EndsInSuccessOrACodeOfOurTableAndStaysInside) {
    if (GetParam().empty()) {
        GTEST_SKIP() << "no corpus at " << kCorpus;
    }
    // Decoding 4 GiB of zeros shows nothing the bomb tests do not; it would only take minutes.
    if (GetParam() == "go-inline/big.zip") {
        GTEST_SKIP() << "4 GiB of output";
    }
    const fs::path archive = kCorpus / GetParam();
    const std::vector<fs::path> canaries = {"/tmp/PWNED.txt", "/tmp/evil.txt"};
    std::vector<bool> canaryBefore;
    canaryBefore.reserve(canaries.size());
    for (const fs::path& canary : canaries) {
        canaryBefore.push_back(fs::exists(fs::symlink_status(canary)));
    }

    const int inspected = inspectCode(archive);
    test::Sandbox box;
    const fs::path folder = box.root() / "a" / "b" / "out";
    fs::create_directories(folder.parent_path());
    const int extracted = extractInto(archive, folder);

    const std::set<int> ours = {0, -200, -201, -202, -203, -204, -205, -209, Z_DATA_ERROR};
    EXPECT_TRUE(ours.count(inspected)) << inspected;
    EXPECT_TRUE(ours.count(extracted) || extracted == kNotADirectory) << extracted;
    // Inspect reads what extraction reads; only the file system can add an error.
    if (extracted != kNotADirectory) {
        EXPECT_EQ(inspected, extracted);
    }
    if (const auto stated = statedOutcomes().find(GetParam()); stated != statedOutcomes().end()) {
        EXPECT_EQ(extracted, stated->second);
    }

    for (const auto& item : fs::recursive_directory_iterator(box.root())) {
        const std::string relative = fs::relative(item.path(), box.root()).string();
        EXPECT_TRUE(relative == "a" || relative == "a/b" || relative.rfind("a/b/out", 0) == 0) << relative;
        EXPECT_FALSE(item.is_symlink()) << relative;
    }
    for (std::size_t i = 0; i < canaries.size(); ++i) {
        EXPECT_EQ(fs::exists(fs::symlink_status(canaries[i])), canaryBefore[i]) << canaries[i];
    }
}

INSTANTIATE_TEST_SUITE_P(Archives, ZipCorpus, ::testing::ValuesIn(corpusFiles()), testName);

// A few archives whose extracted content is known exactly.
class ZipCorpusContent : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kCorpus)) {
            GTEST_SKIP() << "no corpus at " << kCorpus;
        }
    }
    fs::path extract(const std::string& name) {
        fs::path folder = m_box.root() / fs::path(name).stem();
        PKZip::readZip(kCorpus / name, folder, true, true);
        return folder;
    }

private:
    test::Sandbox m_box;
};

TEST_F(ZipCorpusContent, ExtractsKnownArchivesExactly) {
    const fs::path test = extract("go/test.zip");
    EXPECT_EQ(test::readFile(test / "test.txt"), "This is a test text file.\n");
    EXPECT_EQ(test::readFile(test / "gophercolor16x16.png"),
              test::readFile(kCorpus / "go/gophercolor16x16.png"));

    const fs::path cp437 = extract("libzip/testfile-cp437.zip");
    EXPECT_TRUE(
        fs::exists(cp437 / "\u00fc\u00e9\u00e2\u00e4\u00e0\u00e5\u00e7\u00ea\u00eb\u00e8\u00ef\u00ee\u00ec"
                           "\u00c4\u00c5\u00c9"));
    const fs::path utf8 = extract("libarchive/test_I.zip");
    EXPECT_EQ(test::readFile(
                  utf8 / "\u0393\u03b5\u03b9\u03ac \u03c3\u03bf\u03c5 \u039a\u03cc\u03c3\u03bc\u03b5.txt"),
              "Hello, World!\n");

    const fs::path slashes = extract("go-inline/cve-2021-41772-slashes.zip");
    EXPECT_EQ(test::readFile(slashes / "test.txt"), "hello world");
    const fs::path absolute = extract("megamansec/abs-slip.zip");
    EXPECT_TRUE(fs::is_regular_file(absolute / "tmp" / "PWNED.txt"));

    const fs::path zip64 = extract("go/zip64.zip");
    EXPECT_EQ(test::readFile(zip64 / "README"), "This small file is in ZIP64 format.\n");

    const fs::path many = extract("libzip/manyfiles.zip");
    EXPECT_EQ(std::distance(fs::directory_iterator(many), fs::directory_iterator()), 70000);
    EXPECT_EQ(test::readFile(many / "70000"), "a");
}

}  // namespace
}  // namespace plugwell
