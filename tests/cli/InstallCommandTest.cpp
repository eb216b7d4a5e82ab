/*
 * Tests the install command end to end on a copy of the demo machine inside a sandbox, run through
 * runCli or cli::run with --root pointing at that copy. The fixture packs the example packages
 * into zxp files: contrast-check directly, and a Tone Suite folder that holds a packed tone-panel
 * before it is packed itself. The tests cover installs and reinstalls with --yes, the install and
 * license prompts, the messages for damaged, missing and over-long packages, user-scope installs,
 * user extension folders that are links, and that an install uses what its check unpacked rather
 * than reading the file again.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <streambuf>
#include <utility>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "cli/Cli.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::packFolder;
using test::readFile;
using test::runCli;
using test::Sandbox;
using test::ZipWriter;

// Root of the source tree, set at build time; the examples are only read from it and copied into
// the sandbox.
const fs::path kSource = PLUGWELL_SOURCE_DIR;

// What follows the check's summary, which every install prints first.
std::string afterSummary(const std::string& out) {
    // The text after the first "\nVerdict: install\n\n"; when that marker is absent the whole
    // output is returned, so a failing comparison shows everything.
    const std::string end = "\nVerdict: install\n\n";
    const std::size_t at = out.find(end);
    return at == std::string::npos ? out : out.substr(at + end.size());
}

// The demo machine, with the example packages built the way examples/packages/build makes them.
class InstallCommandTest : public ::testing::Test {
protected:
    // Order matters: TonePanel.zxp is written into the copied ToneSuite folder before that folder
    // is packed, so ToneSuite.zxp holds the nested package.
    InstallCommandTest() {
        fs::copy(kSource / "examples" / "demo-machine", box.root() / "machine", fs::copy_options::recursive);
        const fs::path examples = kSource / "examples" / "packages";
        packFolder(examples / "contrast-check").write(box.root() / "contrast-check.zxp");
        fs::copy(examples / "tone-suite", box.root() / "ToneSuite", fs::copy_options::recursive);
        packFolder(examples / "tone-panel").write(box.root() / "ToneSuite" / "TonePanel.zxp");
        packFolder(box.root() / "ToneSuite").write(box.root() / "ToneSuite.zxp");
    }

    // Runs "--root <machine> install <sandbox/package>", adding --yes when asked; input supplies
    // the answers to any prompts.
    test::CliRun install(const std::string& package, const std::string& input = "", bool yes = false) {
        std::vector<std::string> arguments = {"--root", machine.string(), "install",
                                              (box.root() / package).string()};
        if (yes) {
            arguments.push_back("--yes");
        }
        return runCli(arguments, input);
    }

    Sandbox box;
    // These members are initialised in declaration order: machine needs box, folders needs
    // machine, and extensions needs folders, so reordering them would read members not yet set.
    const fs::path machine = box.root() / "machine";
    const WellKnownFolders folders = WellKnownFolders::forRoot(machine);
    const fs::path extensions = folders.extensionsFolder();
};

// The first install is "new". The same version again lands in the same folder as a "reinstall"
// with a warning. The suite prints its description, its license text and one two-space-indented
// line for each place an item went.
TEST_F(InstallCommandTest, ExamplePackagesInstallOnTheDemoMachineWithYes) {
    const test::CliRun plain = install("contrast-check.zxp", "", true);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.rfind(
                  "Package contrast-check.zxp\n  Contrast Check 1.0.0 (com.example.contrastcheck): new", 0),
              0u)
        << plain.out;
    EXPECT_EQ(afterSummary(plain.out), "Extension installed successfully: Contrast Check 1.0.0 (new)\n  " +
                                           (extensions / "contrast-check").string() + "\n");
    EXPECT_TRUE(fs::exists(extensions / "contrast-check" / "CSXS" / "manifest.xml"));

    // The same version again goes into the same folder and says so.
    const test::CliRun again = install("contrast-check.zxp", "", true);
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(afterSummary(again.out).rfind(
                  "Extension installed successfully: Contrast Check 1.0.0 (reinstall) (installed with "
                  "warnings)\n",
                  0),
              0u)
        << again.out;
    EXPECT_NE(again.out.find("\nWarning: Contrast Check 1.0.0 is installed already"), std::string::npos)
        << again.out;

    const test::CliRun suite = install("ToneSuite.zxp", "", true);
    EXPECT_EQ(suite.status, 0) << suite.err;
    EXPECT_EQ(suite.err, "");
    EXPECT_EQ(afterSummary(suite.out).rfind(
                  "Tone Suite v3.0.0\nAuthor: Example Imaging\n\nA panel for Photoshop", 0),
              0u)
        << suite.out;
    EXPECT_NE(suite.out.find("License Agreement\n\nTone Suite demo license."), std::string::npos)
        << suite.out;
    // A question mark anywhere in the output would mean a prompt was printed.
    EXPECT_EQ(suite.out.find('?'), std::string::npos) << "--yes asks nothing";
    const fs::path actions =
        machine / "Applications" / "Adobe Photoshop 2024" / "Presets" / "Actions" / "Tone.atn";
    // A folder source merges into its destination, which is what the list names.
    const fs::path guides = folders.documents / "Tone Suite";
    for (const fs::path& path : {extensions / "com.example.tonesuite", actions, guides}) {
        EXPECT_NE(suite.out.find("  " + path.string() + "\n"), std::string::npos) << suite.out;
    }
    EXPECT_TRUE(fs::exists(extensions / "com.example.tonesuite" / "CSXS" / "manifest.xml"));
    EXPECT_TRUE(fs::exists(actions));
    EXPECT_TRUE(fs::exists(guides / "Getting Started.txt"));
}

// Answers "y y" install and exit 0. Declining the license ("y n"), declining the install ("n"), or
// giving no input at all all exit 3 and leave nothing installed. The license question is asked
// only when the first answer begins with 'y'. The folder is removed after each case so the next
// one starts clean.
TEST_F(InstallCommandTest, AsksForTheInstallAndTheLicenseOnTheTerminal) {
    struct Case {
        const char* input;
        int status;
    };
    for (const Case& c : {Case{"y\ny\n", 0}, Case{"y\nn\n", 3}, Case{"n\n", 3}, Case{"", 3}}) {
        const test::CliRun result = install("ToneSuite.zxp", c.input);
        EXPECT_EQ(result.status, c.status) << c.input;
        EXPECT_NE(result.out.find("Install Tone Suite v3.0.0? [y/N] "), std::string::npos) << result.out;
        // rfind('y', 0) == 0 is true exactly when the input starts with 'y'.
        EXPECT_EQ(result.out.find("Do you approve the license terms?") != std::string::npos,
                  std::string(c.input).rfind('y', 0) == 0)
            << c.input;
        EXPECT_EQ(fs::exists(extensions / "com.example.tonesuite"), c.status == 0) << c.input;
        if (c.status == 3) {
            EXPECT_EQ(result.err, "plugwell-cli: The installation was declined; nothing was installed.\n");
        }
        fs::remove_all(extensions / "com.example.tonesuite");
    }
}

TEST_F(InstallCommandTest, PlainPackageNeedsNoAnswer) {
    const test::CliRun result = install("contrast-check.zxp");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(extensions / "contrast-check" / "index.html"));
}

// A wrong CRC makes the error wrap the archive's own verification message inside a download-again
// hint, with exit status 1. A package path that does not exist is reported in quotes as not
// existing.
TEST_F(InstallCommandTest, FailuresPrintTheSystemsOwnText) {
    ZipWriter damaged;
    damaged.addDeflated("index.html", "tone").crc(7);
    damaged.write(box.root() / "Damaged.zxp");
    const test::CliRun result = install("Damaged.zxp", "", true);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(
        result.err,
        "plugwell-cli: Damaged.zxp is damaged or incomplete; download it again. (The archive entry failed "
        "verification.)\n");
    EXPECT_FALSE(fs::exists(extensions / "Damaged"));

    const test::CliRun missing = install("Missing.zxp", "", true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Missing.zxp\" does not exist"), std::string::npos) << missing.err;
}

// 25 folders of 200 characters each give a path over 5000 characters. The install exits 5 with a
// name-or-path-too-long message, and never uses the word "room", so the failure is not reported as
// a lack of disk space.
TEST_F(InstallCommandTest, APathLongerThanTheSystemAllowsIsSaidSoNotBlamedOnTheDisk) {
    ZipWriter zip;
    zip.addDeflated("CSXS/manifest.xml", test::manifestXml("com.example.deep", "Deep", "1.0", {}));
    std::string deep;
    for (int i = 0; i < 25; ++i) {
        deep += std::string(200, 'd') + "/";
    }
    zip.addDeflated(deep + "f.txt", "x");
    zip.write(box.root() / "Deep.zxp");
    const test::CliRun result = install("Deep.zxp", "", true);
    EXPECT_EQ(result.status, 5);
    EXPECT_NE(result.err.find("Deep.zxp holds a file whose name or path is longer than this system allows"),
              std::string::npos)
        << result.err;
    EXPECT_EQ(result.err.find("room"), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(extensions / "Deep"));
}

TEST_F(InstallCommandTest, UserFlagInstallsIntoTheUsersOwnFolderWithoutTheRunner) {
    // No runner can be found beside this test's binary: a user install must not need one.
    const test::CliRun result = runCli({"--root", machine.string(), "install",
                                        (box.root() / "contrast-check.zxp").string(), "--user", "--yes"});
    // With --user the extension goes into the user's extensions folder, and the shared folder gets
    // no copy.
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(folders.userExtensionsFolder() / "contrast-check" / "index.html"));
    EXPECT_FALSE(fs::exists(extensions / "contrast-check"));
}

// Terminal output that runs `onText` once `text` has been printed.
class RunsWhenPrinted : public std::stringbuf {
public:
    RunsWhenPrinted(std::string text, std::function<void()> onText)
        : m_text(std::move(text)), m_onText(std::move(onText)) {}

protected:
    // After each write the whole buffer so far is searched for m_text, so a match split across
    // writes still counts. std::exchange clears m_onText before calling it, so the callback runs
    // at most once even when later writes match again.
    std::streamsize xsputn(const char* data, std::streamsize count) override {
        const std::streamsize written = std::stringbuf::xsputn(data, count);
        if (m_onText && str().find(m_text) != std::string::npos) {
            std::exchange(m_onText, nullptr)();
        }
        return written;
    }

private:
    std::string m_text;
    std::function<void()> m_onText;
};

TEST_F(InstallCommandTest, InstallsThePackageAsCheckedWithoutUnpackingItAgain) {
    // The package is damaged once the check's verdict is printed: an install that unpacked it
    // again would fail, or install something else than what was checked.
    const fs::path package = box.root() / "ToneSuite.zxp";
    // As soon as "Verdict: " appears, ToneSuite.zxp is overwritten with an archive whose CRC is
    // wrong. Exit status 0 and the installed suite folder show that the install went ahead from
    // what was already checked.
    RunsWhenPrinted printed("Verdict: ", [&] {
        ZipWriter damaged;
        damaged.addDeflated("index.html", "tone").crc(7);
        damaged.write(package);
    });
    // Two answers: one for the install prompt and one for the license.
    std::istringstream in("y\ny\n");
    std::ostream out(&printed);
    std::ostringstream err;
    const int status = cli::run({"--root", machine.string(), "install", package.string()}, in, out, err);
    EXPECT_EQ(status, 0) << err.str();
    EXPECT_NE(printed.str().find("Install Tone Suite v3.0.0? [y/N] "), std::string::npos) << printed.str();
    EXPECT_TRUE(fs::exists(extensions / "com.example.tonesuite"));
}

// One command run against a user extensions folder that links to the shared folder; name becomes
// the generated test's name.
struct LinkedUserFolderCase {
    const char* name;
    std::vector<std::string> arguments;  // after --root; "PACKAGE" stands for the package
    // Expected exit status; it is 1 unless a case sets another value.
    int status = 1;
    // When true the refusal is looked for on stdout, otherwise on stderr.
    bool toldOnOutput = false;  // check tells its refusal as its verdict
};

// The user's extensions folder is a link to the shared one: acting on it would act on the shared
// copies, so install, list and remove refuse it and leave the shared folder alone.
class LinkedUserFolderTest : public InstallCommandTest,
                             public ::testing::WithParamInterface<LinkedUserFolderCase> {};

// The shared folder is given a copy of contrast-check to protect, then the user extensions folder
// is made a link to it. The refusal must name both the link and the link's canonical target, the
// shared index.html must be unchanged, and the link itself must still exist.
TEST_P(LinkedUserFolderTest, IsRefusedAndTheSharedCopyIsKept) {
    fs::copy(kSource / "examples" / "packages" / "contrast-check", extensions / "contrast-check",
             fs::copy_options::recursive);
    const std::string before = readFile(extensions / "contrast-check" / "index.html");
    fs::create_directories(folders.userExtensionsFolder().parent_path());
    // create_symlink(target, link) makes the user extensions folder point at the shared extensions
    // folder.
    fs::create_symlink(extensions, folders.userExtensionsFolder());

    std::vector<std::string> arguments{"--root", machine.string()};
    for (const std::string& argument : GetParam().arguments) {
        arguments.push_back(argument == "PACKAGE" ? (box.root() / "contrast-check.zxp").string() : argument);
    }
    const test::CliRun run = runCli(arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out;
    EXPECT_NE((GetParam().toldOnOutput ? run.out : run.err)
                  .find("The user extensions folder \"" + folders.userExtensionsFolder().string() +
                        "\" leads through a link to \"" + fs::canonical(extensions).string() +
                        "\", outside the home folder"),
              std::string::npos)
        << run.err << run.out;
    EXPECT_EQ(readFile(extensions / "contrast-check" / "index.html"), before);
    EXPECT_TRUE(fs::is_symlink(folders.userExtensionsFolder()));
}

// Install and Check expect status 5, and Check reports on stdout; List and both forms of remove
// use the default status 1. The last argument names each test after its case.
INSTANTIATE_TEST_SUITE_P(
    Commands, LinkedUserFolderTest,
    ::testing::Values(
        LinkedUserFolderCase{"Install", {"install", "PACKAGE", "--user", "--yes"}, 5},
        LinkedUserFolderCase{"Check", {"check", "PACKAGE", "--user"}, 5, true},
        LinkedUserFolderCase{"List", {"list", "--all"}},
        LinkedUserFolderCase{"RemoveById", {"remove", "com.example.contrastcheck", "--user", "--yes"}},
        LinkedUserFolderCase{"RemoveByFolder", {"remove", "contrast-check", "--user", "--yes"}}),
    [](const ::testing::TestParamInfo<LinkedUserFolderCase>& info) { return std::string(info.param.name); });

// A link whose target lies within the home folder is followed: the install lands in that target,
// and list then succeeds too.
TEST_F(InstallCommandTest, AUserFolderLinkedWithinTheHomeFolderIsUsed) {
    const fs::path elsewhere = folders.home / "Extensions";
    fs::create_directories(elsewhere);
    fs::create_directories(folders.userExtensionsFolder().parent_path());
    fs::create_symlink(elsewhere, folders.userExtensionsFolder());
    const test::CliRun result = runCli({"--root", machine.string(), "install",
                                        (box.root() / "contrast-check.zxp").string(), "--user", "--yes"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(elsewhere / "contrast-check" / "index.html"));
    EXPECT_EQ(runCli({"--root", machine.string(), "list"}).status, 0);
}

}  // namespace
}  // namespace plugwell
