/*
 * Exercises disable and enable through the command line on a copy of the example demo machine,
 * with packages built from the example folders. The fixture packs the contrast-check extension, a
 * copy with its bundle version raised to 1.1.0, and a suite that carries a panel package inside
 * it. It also exposes the installed and system-disabled folder paths that the tests check. The
 * tests follow an extension through install, disable, list, doctor, enable, remove and upgrade,
 * and check that the user and system scopes are handled apart.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "install/Disabling.h"
#include "install/InstallRecord.h"

// disable and enable through the real command line and the runner stand-in, on the demo machine.
namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::packFolder;
using test::readFile;
using test::runCli;
using test::Sandbox;

// PLUGWELL_SOURCE_DIR is the source tree root, given at build time, where the examples live.
const fs::path kSource = PLUGWELL_SOURCE_DIR;

class DisableCommandTest : public ::testing::Test {
protected:
    // Each test gets its own machine copy and freshly packed packages inside its own sandbox, so
    // installs never leak between tests.
    DisableCommandTest() {
        fs::copy(kSource / "examples" / "demo-machine", machine, fs::copy_options::recursive);
        const fs::path examples = kSource / "examples" / "packages";
        packFolder(examples / "contrast-check").write(box.root() / "contrast-check.zxp");
        // The same extension, one version on.
        fs::copy(examples / "contrast-check", box.root() / "newer", fs::copy_options::recursive);
        std::string manifest = readFile(box.root() / "newer" / "CSXS" / "manifest.xml");
        // 30 is the length of ExtensionBundleVersion="1.0.0", so only that attribute changes; if
        // find fails, replace throws out_of_range.
        manifest.replace(manifest.find("ExtensionBundleVersion=\"1.0.0\""), 30,
                         "ExtensionBundleVersion=\"1.1.0\"");
        // The temporary stream is flushed and closed at the end of this statement, before the
        // folder is packed below.
        std::ofstream(box.root() / "newer" / "CSXS" / "manifest.xml", std::ios::trunc) << manifest;
        packFolder(box.root() / "newer").write(box.root() / "contrast-check-1.1.zxp");
        fs::copy(examples / "tone-suite", box.root() / "ToneSuite", fs::copy_options::recursive);
        // The panel package is written into the suite folder before the suite is packed, so
        // ToneSuite.zxp carries it.
        packFolder(examples / "tone-panel").write(box.root() / "ToneSuite" / "TonePanel.zxp");
        packFolder(box.root() / "ToneSuite").write(box.root() / "ToneSuite.zxp");
    }

    // Prepends --root so every command acts on the copied machine; input answers any prompt the
    // command shows.
    test::CliRun cli(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), {"--root", machine.string()});
        return runCli(arguments, input);
    }

    // box must stay first, because the members below are built from its root in declaration order.
    Sandbox box;
    const fs::path machine = box.root() / "machine";
    const WellKnownFolders folders = WellKnownFolders::forRoot(machine);
    const fs::path installed = folders.extensionsFolder() / "contrast-check";
    // Where a system-scope disable moves contrast-check.
    const fs::path waiting = disabledFolder(folders, ExtensionScope::System) / "contrast-check";
};

TEST_F(DisableCommandTest, DisablingMovesTheExtensionAsideWhereListAndDoctorSeeItAndEnablingPutsItBack) {
    ASSERT_EQ(cli({"install", (box.root() / "contrast-check.zxp").string(), "--yes"}).status, 0);
    // Taken before disabling to compare with the file at its new place.
    const auto links = fs::hard_link_count(installed / "index.html");

    const test::CliRun disabled = cli({"disable", "com.example.contrastcheck"}, "y\n");
    EXPECT_EQ(disabled.status, 0) << disabled.err;
    // Without --yes the command prompts, and the "y" fed on input confirms it.
    EXPECT_NE(disabled.out.find("Disable Contrast Check for all users (" + installed.string() + ")? [y/N] "),
              std::string::npos)
        << disabled.out;
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_EQ(readFile(waiting / "CSXS" / "manifest.xml"),
              readFile(kSource / "examples" / "packages" / "contrast-check" / "CSXS" / "manifest.xml"));
    EXPECT_EQ(fs::hard_link_count(waiting / "index.html"), links);  // moved, not copied

    const test::CliRun listed = cli({"list", "--json"});
    // Later searches start at this extension's entry, so the path and flags found belong to it.
    const std::size_t at = listed.out.find("\"bundleId\": \"com.example.contrastcheck\"");
    ASSERT_NE(at, std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"path\": \"" + waiting.string() + "\"", at), std::string::npos);
    // The first disabled key after the entry must be the true one, so this entry's own flag is
    // true.
    EXPECT_EQ(listed.out.find("\"disabled\": true", at), listed.out.find("\"disabled\": ", at));
    // First and last match being equal means exactly one extension is marked disabled.
    EXPECT_EQ(listed.out.find("\"disabled\": true"), listed.out.rfind("\"disabled\": true"))
        << "only this one";
    EXPECT_NE(listed.out.find("\"record\": true", at), std::string::npos);
    EXPECT_NE(cli({"list"}).out.find("system (disabled)"), std::string::npos);
    const test::CliRun doctored = cli({"doctor", "com.example.contrastcheck"});
    EXPECT_EQ(doctored.status, 0) << doctored.err;
    EXPECT_EQ(doctored.out, "Contrast Check 1.0.0 [system]: disabled (in " + waiting.string() +
                                "); plugwell-cli enable com.example.contrastcheck puts it back.\n");
    EXPECT_NE(cli({"doctor", "--json"}).out.find("\"disabled\": true"), std::string::npos);

    // Disabled twice, or enabled when it is not disabled: nothing to act on.
    EXPECT_EQ(cli({"disable", "com.example.contrastcheck", "--yes"}).status, 1);
    // Enable moves the folder back to the installed path and reports that path, not the disabled
    // one.
    const test::CliRun enabled = cli({"enable", "com.example.contrastcheck", "--yes", "--json"});
    EXPECT_EQ(enabled.status, 0) << enabled.err;
    EXPECT_EQ(enabled.out,
              "{\"schemaVersion\": 1, \"ok\": true, \"change\": \"enabled\", \"extensions\": "
              "[{\"bundleId\": \"com.example.contrastcheck\", \"version\": \"1.0.0\", \"path\": \"" +
                  installed.string() +
                  "\", \"scope\": \"system\", \"change\": \"enabled\"}], \"warnings\": []}\n");
    EXPECT_TRUE(fs::exists(installed / "index.html"));
    EXPECT_FALSE(fs::exists(waiting));
    // A second enable finds nothing disabled and exits 1, like the second disable above.
    EXPECT_EQ(cli({"enable", "com.example.contrastcheck", "--yes"}).status, 1);
    // The same version again is still the intact copy the record describes.
    EXPECT_NE(
        cli({"install", (box.root() / "contrast-check.zxp").string(), "--yes"}).out.find("nothing changed"),
        std::string::npos);
}

// With copies in both scopes, a disable without a scope is ambiguous (status 4) and both scope
// flags together are a usage error (2). Each scoped disable moves only its own copy.
TEST_F(DisableCommandTest, BothScopesNeedToBeToldApartAndEachIsDisabledInItsOwnScope) {
    ASSERT_EQ(cli({"install", (box.root() / "contrast-check.zxp").string(), "--yes"}).status, 0);
    ASSERT_EQ(cli({"install", (box.root() / "contrast-check.zxp").string(), "--yes", "--user"}).status, 0);
    const test::CliRun ambiguous = cli({"disable", "com.example.contrastcheck", "--yes"});
    EXPECT_EQ(ambiguous.status, 4);
    EXPECT_NE(ambiguous.err.find("add --system or --user"), std::string::npos) << ambiguous.err;
    EXPECT_EQ(cli({"disable", "com.example.contrastcheck", "--user", "--system"}).status, 2);
    EXPECT_EQ(cli({"disable", "com.example.contrastcheck", "--yes", "--user"}).status, 0);
    EXPECT_TRUE(fs::exists(disabledFolder(folders, ExtensionScope::User) / "contrast-check" / "index.html"));
    // The user-scope disable left the system copy in place.
    EXPECT_TRUE(fs::exists(installed));
    EXPECT_EQ(cli({"disable", "com.example.contrastcheck", "--yes", "--system"}).status, 0);
    EXPECT_TRUE(fs::exists(waiting));
    EXPECT_EQ(cli({"disable", "nothing.here", "--yes"}).status, 1);
    EXPECT_EQ(cli({"disable", "com.example.contrastcheck"}, "n\n").status, 1) << "nothing left to disable";
}

// Removing a disabled suite deletes its moved folder, the documents folder its install placed and
// its install record.
TEST_F(DisableCommandTest, ADisabledExtensionIsRemovedWithWhatItsInstallPlaced) {
    ASSERT_EQ(cli({"install", (box.root() / "ToneSuite.zxp").string(), "--yes"}).status, 0);
    ASSERT_EQ(cli({"disable", "com.example.tonesuite", "--yes"}).status, 0);
    const test::CliRun removed = cli({"remove", "com.example.tonesuite", "--yes"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_EQ(removed.out, "Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(disabledFolder(folders, ExtensionScope::System) / "com.example.tonesuite"));
    EXPECT_FALSE(fs::exists(folders.documents / "Tone Suite"));
    EXPECT_FALSE(fs::exists(recordFile(folders, ExtensionScope::System, "com.example.tonesuite")));
}

// Installing 1.1.0 over a disabled 1.0.0 asks first. Answering no exits 3 and leaves it disabled,
// while --yes enables it and upgrades it in place.
TEST_F(DisableCommandTest, ANewVersionOfADisabledExtensionSaysSoAndEnablesItOnlyWhenAllowed) {
    ASSERT_EQ(cli({"install", (box.root() / "contrast-check.zxp").string(), "--yes"}).status, 0);
    ASSERT_EQ(cli({"disable", "com.example.contrastcheck", "--yes"}).status, 0);

    const test::CliRun declined = cli({"install", (box.root() / "contrast-check-1.1.zxp").string()}, "n\n");
    EXPECT_EQ(declined.status, 3);
    EXPECT_NE(declined.out.find("Contrast Check is disabled (" + waiting.string() +
                                ").\nEnable it and install 1.1.0? [y/N] "),
              std::string::npos)
        << declined.out;
    EXPECT_NE(declined.out.find("Nothing was installed; Contrast Check stays disabled."), std::string::npos);
    EXPECT_FALSE(fs::exists(installed));
    EXPECT_TRUE(fs::exists(waiting));

    const test::CliRun upgraded = cli({"install", (box.root() / "contrast-check-1.1.zxp").string(), "--yes"});
    EXPECT_EQ(upgraded.status, 0) << upgraded.err;
    EXPECT_NE(upgraded.out.find("Contrast Check was enabled."), std::string::npos) << upgraded.out;
    EXPECT_NE(upgraded.out.find("Contrast Check 1.1.0 (upgrade from 1.0.0)"), std::string::npos)
        << upgraded.out;
    EXPECT_FALSE(fs::exists(waiting));
    // The manifest now at the installed path is the 1.1.0 one.
    EXPECT_NE(readFile(installed / "CSXS" / "manifest.xml").find("1.1.0"), std::string::npos);
}

}  // namespace
}  // namespace plugwell
