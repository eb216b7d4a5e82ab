/*
 * Runs the CLI's doctor command against a sandboxed root and checks what its --fix mode changes on
 * disk and in the debug-mode preferences. Each test seeds extensions through m_box and runs doctor
 * through the doctor helper. It then reads back files, compares tree() snapshots or queries
 * debug-mode as JSON to confirm the outcome. Prompts are answered from the input string: --yes
 * runs need none, and declined runs feed one answer line per offered fix. The leftovers helper
 * scans for entries with the .plugwell- prefix to show that a folder move cleaned up after itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CheckFixture.h"
#include "SigningKit.h"

namespace plugwell::test {
namespace {

namespace fs = std::filesystem;

// Passes id both inside the bundle id, after com.example., and as manifestXml's second argument,
// at version 1.0 with host code PHXS and 22.0; for example "plain" gives bundle id
// com.example.plain.
std::string photoshopManifest(const std::string& id) {
    return manifestXml("com.example." + id, id, "1.0", {{"PHXS", "22.0"}});
}

// doctor --fix on a machine with Photoshop 2024 (CEP 11) and Illustrator 2024, debug mode off.
class DoctorFixTest : public CheckCommandTest {
protected:
    // Puts --root and the sandbox path before the command name, then appends the caller's
    // arguments; input feeds any prompts, so "n\nno\n" declines two of them.
    CliRun doctor(std::vector<std::string> more, const std::string& input = "") {
        std::vector<std::string> arguments = {"--root", m_box.root().string(), "doctor"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runCli(arguments, input);
    }

    // Queries debug-mode in a separate run and keeps only stdout, so a test can see which CSXS
    // versions a fix switched on.
    std::string debugModeJson() {
        return runCli({"--root", m_box.root().string(), "debug-mode", "--json"}).out;
    }

    // Builds the sandbox's Users/<home folder name>/Library/Preferences path, where the
    // per-version plist files lie; one test uses it to put an unreadable version-11 file in place.
    fs::path preferences(const std::string& name) const {
        return m_box.root() / "Users" / m_box.folders().home.filename() / "Library/Preferences" / name;
    }

    // What a transaction leaves beside its targets when it does not finish.
    static bool leftovers(const fs::path& folder) {
        // rfind starting at position 0 can only match at the start, so this tests each name for
        // the prefix; the iteration is not recursive, so only the folder's direct children count.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind(".plugwell-", 0) == 0) {
                return true;
            }
        }
        return false;
    }
};

TEST_F(DoctorFixTest, AnUnsignedExtensionGetsDebugModeForItsHostsCepVersionOnly) {
    m_box.addExtension("plain", photoshopManifest("plain"));
    // Only version 11 may switch on, while versions 10 and 12 stay off, which shows the fix
    // targets the host's CEP version and not every version; "After the fixes" shows the extension
    // is checked again once the fix is made.
    const CliRun run = doctor({"plain", "--fix", "--yes"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Switch debug mode on for CEP 11 so that hosts load the unsigned plain."),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("After the fixes:\nplain 1.0 [system]: loads in"), std::string::npos) << run.out;
    const std::string debug = debugModeJson();
    EXPECT_NE(debug.find("{\"csxs\": \"11\", \"enabled\": true}"), std::string::npos) << debug;
    EXPECT_NE(debug.find("{\"csxs\": \"10\", \"enabled\": false}"), std::string::npos) << debug;
    EXPECT_NE(debug.find("{\"csxs\": \"12\", \"enabled\": false}"), std::string::npos) << debug;
}

// Each folder fix, in each scope: the system one goes through the runner stand-in's script, the
// user's in this process. Every fixed extension is unsigned, so debug mode follows in the same run.
TEST_F(DoctorFixTest, FolderFixesPutTheExtensionWhereHostsLookAndLoseNothing) {
    struct Case {
        const char* folder;  // as installed
        ExtensionScope scope;
        const char* named;      // what doctor is asked about
        const char* fixedPath;  // where the manifest lies after the fix
        const char* gone;       // what no longer exists
    };
    // Each case lifts a nested folder to its outer name or drops the '#' from a name, in each
    // scope: Outer/Inner becomes Outer, and hash#1 becomes hash1.
    const Case cases[] = {
        {"Outer/Inner", ExtensionScope::System, "Outer", "Outer", "Outer/Inner"},
        {"Mine/Mine", ExtensionScope::User, "Mine", "Mine", "Mine/Mine"},
        {"hash#1", ExtensionScope::System, "hash#1", "hash1", "hash#1"},
        {"user#hash", ExtensionScope::User, "user#hash", "userhash", "user#hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const fs::path extensions =
            c.scope == ExtensionScope::System ? m_box.extensionsFolder() : m_box.userExtensionsFolder();
        const std::string id = fs::path(c.folder).filename().string();
        // user#hash gets the bundle id suffix userhash; the other cases use the folder's last
        // component, so Outer/Inner gives Inner.
        m_box.addExtension(c.folder, photoshopManifest(id == "user#hash" ? "userhash" : id), c.scope);
        // An executable script inside the folder lets the checks below prove that the move kept
        // both the content and the owner execute bit.
        writeFile(extensions / c.folder / "js" / "main.js", "main();");
        fs::permissions(extensions / c.folder / "js" / "main.js", fs::perms::owner_exec,
                        fs::perm_options::add);

        const CliRun run = doctor({c.named, "--fix", "--yes"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_TRUE(fs::exists(extensions / c.fixedPath / "CSXS" / "manifest.xml")) << run.out;
        EXPECT_EQ(readFile(extensions / c.fixedPath / "js" / "main.js"), "main();");
        EXPECT_NE(
            fs::status(extensions / c.fixedPath / "js" / "main.js").permissions() & fs::perms::owner_exec,
            fs::perms::none);
        // Passing symlink_status means the link itself is tested and not its target, so a dangling
        // link left at the old place would also fail.
        EXPECT_FALSE(fs::exists(fs::symlink_status(extensions / c.gone)));
        // Checked on the scope's whole extensions folder after each case, so an entry left by an
        // earlier case would fail later cases too.
        EXPECT_FALSE(leftovers(extensions));
    }
}

TEST_F(DoctorFixTest, AFolderFixThatWouldLoseOrOverwriteSomethingIsRefused) {
    m_box.addExtension("Outer/Inner", photoshopManifest("nested"));
    // notes.txt beside Inner means lifting Inner into Outer would lose it; keep.txt in an existing
    // hash1 means renaming hash#1 would overwrite it.
    m_box.write("Library/Application Support/Adobe/CEP/extensions/Outer/notes.txt", "mine");
    m_box.addExtension("hash#1", photoshopManifest("hash"));
    m_box.write("Library/Application Support/Adobe/CEP/extensions/hash1/keep.txt", "mine");
    // Taken after setup and compared after the run, so any move or partial write during the
    // refused fixes shows up as a difference.
    const std::vector<fs::path> before = tree();

    const CliRun run = doctor({"--fix", "--yes"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("holds more than the folder its extension lies in"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("hash1\" exists already"), std::string::npos) << run.out;
    EXPECT_EQ(tree(), before);
}

TEST_F(DoctorFixTest, DecliningEveryFixChangesNothingAndExitsThree) {
    m_box.addExtension("hash#1", photoshopManifest("hash"));
    m_box.addExtension("plain", photoshopManifest("plain"));
    const std::vector<fs::path> before = tree();
    // One declining answer for each offered fix, the rename and the debug-mode switch; declining
    // all of them gives status 3.
    const CliRun run = doctor({"--fix"}, "n\nno\n");
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.out.find("Rename"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Switch debug mode on for CEP 11"), std::string::npos) << run.out;
    EXPECT_EQ(tree(), before);
    EXPECT_EQ(debugModeJson().find("true"), std::string::npos);
}

// Debug mode would let a changed or expired package load: doctor never offers it for them.
TEST_F(DoctorFixTest, DebugModeIsNeverOfferedForATamperedOrExpiredSignature) {
    // Signing needs xmlsec1, so the test is skipped rather than failed where that tool is absent.
    if (!SigningKit::toolAvailable()) {
        GTEST_SKIP() << "xmlsec1 is not installed";
    }
    const fs::path tampered = m_box.addExtension("tampered", photoshopManifest("tampered"));
    writeFile(tampered / "index.html", "<html></html>");
    SigningKit(m_packages.newFolder(), "Fix Test Signer", -1, 365).sign(tampered);
    // Changing index.html after signing makes the signed content differ from what lies on disk.
    writeFile(tampered / "index.html", "<html>changed</html>");
    const fs::path expired = m_box.addExtension("expired", photoshopManifest("expired"));
    writeFile(expired / "index.html", "<html></html>");
    SigningKit(m_packages.newFolder(), "Old Signer", -400, -30).sign(expired);

    const CliRun run = doctor({"--fix", "--yes"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // Neither package may be offered debug mode, so with no fix left the run exits 1 and says so.
    EXPECT_EQ(run.out.find("Switch debug mode on"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Nothing here has a fix that doctor can make safely."), std::string::npos)
        << run.out;
    EXPECT_EQ(debugModeJson().find("true"), std::string::npos);
}

TEST_F(DoctorFixTest, PreferencesThatCannotBeReadAreToldAndCountAsOff) {
    m_box.addExtension("plain", photoshopManifest("plain"));
    writeFile(preferences("com.adobe.CSXS.11.plist"), "not a property list");
    const CliRun json = doctor({"--json"});
    EXPECT_EQ(json.status, 1) << json.err;
    // The version list must still begin with 4 and end with 12, all off, with an error field after
    // it, so one broken file does not hide the other versions.
    EXPECT_NE(json.out.find("\"debugMode\": {\"versions\": [{\"csxs\": \"4\", \"enabled\": false}"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find("{\"csxs\": \"12\", \"enabled\": false}], \"error\": \""), std::string::npos)
        << json.out;
    const CliRun text = doctor({});
    EXPECT_EQ(text.status, 1) << text.err;
    EXPECT_NE(text.out.find("Your debug-mode preferences could not be read, so debug mode counts as off"),
              std::string::npos)
        << text.out;
    // Counting debug mode as off is why the unsigned plain is reported as not loading.
    EXPECT_NE(text.out.find("plain 1.0 [system] does not load."), std::string::npos) << text.out;
}

}  // namespace
}  // namespace plugwell::test
