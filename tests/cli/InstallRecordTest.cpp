/*
 * Drives install, check, doctor, list and remove through runCli on a sandboxed demo machine, then
 * reads the install records back with parseRecord and compares them with the files on disk. The
 * cli helper puts --root before every command, install adds --yes, and record maps an id and scope
 * to its record file through recordFile. The tests check what a record lists, with which digests
 * and permissions. They check that reinstalling an intact version touches nothing while a changed
 * copy is repaired, that removal follows a sound record and otherwise removes only the extension
 * folder, and that a lock file per extension id keeps runs apart.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <thread>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "install/Engine.h"
#include "install/InstallRecord.h"
#include "platform/FileLock.h"

// Install records through the real command line and the runner stand-in, on the demo machine:
// what an install writes, what a second install of the same version does, what removal takes away.
namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::packFolder;
using test::readFile;
using test::runCli;
using test::Sandbox;

const fs::path kSource = PLUGWELL_SOURCE_DIR;

class InstallRecordTest : public ::testing::Test {
protected:
    // machine is already set when the body runs, since members are initialised first.
    // TonePanel.zxp is placed inside the ToneSuite folder before that folder is packed.
    InstallRecordTest() {
        fs::copy(kSource / "examples" / "demo-machine", machine, fs::copy_options::recursive);
        const fs::path examples = kSource / "examples" / "packages";
        packFolder(examples / "contrast-check").write(box.root() / "contrast-check.zxp");
        fs::copy(examples / "tone-suite", box.root() / "ToneSuite", fs::copy_options::recursive);
        packFolder(examples / "tone-panel").write(box.root() / "ToneSuite" / "TonePanel.zxp");
        packFolder(box.root() / "ToneSuite").write(box.root() / "ToneSuite.zxp");
    }

    // The arguments are taken by value so "--root <machine>" can be put at the front without
    // changing the caller's vector.
    test::CliRun cli(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), {"--root", machine.string()});
        return runCli(arguments);
    }
    test::CliRun install(const std::string& package, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"install", (box.root() / package).string(), "--yes"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return cli(arguments);
    }
    // Path of the record file for id in the given scope; System unless the caller asks for User.
    fs::path record(const std::string& id, ExtensionScope scope = ExtensionScope::System) const {
        return recordFile(folders, scope, id);
    }
    // Adds text to the end of the file, so its digest no longer matches the record; the temporary
    // stream closes at the end of the statement.
    static void append(const fs::path& file, const std::string& text) {
        std::ofstream(file, std::ios::app) << text;
    }

    Sandbox box;
    const fs::path machine = box.root() / "machine";
    const WellKnownFolders folders = WellKnownFolders::forRoot(machine);
    // Where the three Tone Suite items land, in the order its record lists them: extension folder,
    // action file, guide folder.
    const fs::path suite = folders.extensionsFolder() / "com.example.tonesuite";
    const fs::path actions =
        machine / "Applications" / "Adobe Photoshop 2024" / "Presets" / "Actions" / "Tone.atn";
    const fs::path guides = folders.documents / "Tone Suite";
};

// The suite is installed system-wide and contrast-check with --user. The suite record holds three
// items in placement order. The first is the extension folder, with its entries, the folder itself
// as "", and each file's digest and size matching the disk. Next come the action file and the
// guide folder, whose second entry is "Getting Started.txt".
TEST_F(InstallRecordTest, AnInstallRecordsEveryItemItPlacedWithItsDigestInItsScope) {
    ASSERT_EQ(install("ToneSuite.zxp").status, 0);
    ASSERT_EQ(install("contrast-check.zxp", {"--user"}).status, 0);

    const InstallRecord shared = parseRecord(readFile(record("com.example.tonesuite")));
    EXPECT_EQ(shared.packageFile, "ToneSuite.zxp");
    EXPECT_EQ(shared.packageSha256, fileSha256(box.root() / "ToneSuite.zxp"));
    EXPECT_EQ(shared.version, "3.0.0");
    EXPECT_EQ(shared.scope, ExtensionScope::System);
    EXPECT_FALSE(shared.time.empty());
    ASSERT_EQ(shared.items.size(), 3u);
    EXPECT_EQ(shared.items[0].path, suite);
    EXPECT_TRUE(shared.items[0].extension);
    std::vector<std::string> inside;
    for (const RecordedEntry& entry : shared.items[0].entries) {
        inside.push_back(entry.relative);
        if (entry.kind == RecordedEntry::Kind::File) {
            EXPECT_EQ(entry.sha256, fileSha256(suite / entry.relative)) << entry.relative;
            EXPECT_EQ(entry.size, fs::file_size(suite / entry.relative));
        }
    }
    EXPECT_EQ(inside, (std::vector<std::string>{"", "CSXS", "CSXS/manifest.xml", "index.html"}));
    EXPECT_EQ(shared.items[1].path, actions);
    EXPECT_EQ(shared.items[1].entries.at(0).sha256, fileSha256(actions));
    EXPECT_EQ(shared.items[2].path, guides);
    EXPECT_EQ(shared.items[2].entries.at(1).relative, "Getting Started.txt");
    // The shared record is for every user to read.
    struct stat status {};
    ASSERT_EQ(::stat(record("com.example.tonesuite").c_str(), &status), 0);
    // Masking with 0777 keeps only the permission bits, so 0644 means everyone may read and only
    // the owner may write.
    EXPECT_EQ(status.st_mode & 0777, 0644u);

    // The user's install is recorded in the user's own Library.
    const InstallRecord mine =
        parseRecord(readFile(record("com.example.contrastcheck", ExtensionScope::User)));
    EXPECT_EQ(mine.scope, ExtensionScope::User);
    EXPECT_EQ(mine.items.at(0).path, folders.userExtensionsFolder() / "contrast-check");
    EXPECT_FALSE(fs::exists(record("com.example.contrastcheck")));

    const test::CliRun listed = cli({"list", "--json"});
    // com.example.tone is one list finds on the demo machine without any record, so it is expected
    // to show "record": false.
    for (const std::string id : {"com.example.tonesuite", "com.example.contrastcheck", "com.example.tone"}) {
        const std::size_t at = listed.out.find("\"bundleId\": \"" + id + "\"");
        ASSERT_NE(at, std::string::npos) << listed.out;
        const bool recorded = id != "com.example.tone";
        // The first "record": true or false after the id must be the first "record": field after
        // it at all, so the match is this extension's own flag and not a later one's.
        EXPECT_EQ(listed.out.find(std::string("\"record\": ") + (recorded ? "true" : "false"), at),
                  listed.out.find("\"record\": ", at))
            << id;
    }
}

TEST_F(InstallRecordTest, TheSameVersionIntactChangesNothingAndAChangedCopyIsRepaired) {
    ASSERT_EQ(install("ToneSuite.zxp").status, 0);
    // Modification times of the suite folder, one of its files, the action file, the guide folder
    // and the record; these cover every kind of placed item plus the record.
    const auto times = [&] {
        std::vector<fs::file_time_type> all;
        for (const fs::path& path :
             {suite, suite / "index.html", actions, guides, record("com.example.tonesuite")}) {
            all.push_back(fs::last_write_time(path));
        }
        return all;
    };
    const auto before = times();

    const test::CliRun checked = cli({"check", (box.root() / "ToneSuite.zxp").string(), "--json"});
    EXPECT_NE(checked.out.find("\"change\": \"none\""), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("\"reinstall\""), std::string::npos) << checked.out;
    const test::CliRun again = install("ToneSuite.zxp");
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("\nTone Suite 3.0.0 is already installed and intact; nothing changed.\n"),
              std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("License Agreement"), std::string::npos) << "nothing is asked";
    // Every time must match, so rewriting any file, even with the same content, would fail this
    // check.
    EXPECT_EQ(times(), before);

    // A changed file: doctor and list name it, check calls the install a repair, and it repairs.
    append(suite / "index.html", "<script>changed</script>");
    const test::CliRun doctored = cli({"doctor", "com.example.tonesuite", "--json"});
    EXPECT_NE(doctored.out.find("\"code\": \"modified\""), std::string::npos) << doctored.out;
    EXPECT_NE(doctored.out.find("index.html\\\" was changed"), std::string::npos) << doctored.out;
    EXPECT_NE(cli({"list", "--json"}).out.find("\"code\": \"modified\""), std::string::npos);
    EXPECT_NE(cli({"doctor", "com.example.tonesuite"}).out.find("is no longer as it was installed"),
              std::string::npos);
    EXPECT_NE(
        cli({"check", (box.root() / "ToneSuite.zxp").string(), "--json"}).out.find("\"change\": \"repair\""),
        std::string::npos);
    const test::CliRun repaired = install("ToneSuite.zxp");
    EXPECT_EQ(repaired.status, 0) << repaired.err;
    EXPECT_NE(repaired.out.find("Tone Suite 3.0.0 (repair)"), std::string::npos) << repaired.out;
    EXPECT_EQ(readFile(suite / "index.html").find("changed"), std::string::npos);
    EXPECT_EQ(cli({"doctor", "com.example.tonesuite", "--json"}).out.find("modified"), std::string::npos);

    // A placed item that changed is repaired too; the guide folder merged into stays one item.
    append(guides / "Getting Started.txt", "my notes");
    EXPECT_NE(install("ToneSuite.zxp").out.find("(repair)"), std::string::npos);
    const InstallRecord now = parseRecord(readFile(record("com.example.tonesuite")));
    ASSERT_EQ(now.items.size(), 3u);
    EXPECT_EQ(now.items[2].path, guides);
    EXPECT_NE(install("ToneSuite.zxp").out.find("nothing changed"), std::string::npos);
}

// Real panels hold names such as "engine.io" beside "engine.io-client": a name that sorts before
// a folder's name does not sort before what lies inside that folder.
TEST_F(InstallRecordTest, ARecordOfNamesThatShareABeginningIsUsedInFull) {
    // The lib files share the prefix "engine". "engine.io-client/index.js" sorts before
    // "engine.io/index.js" because at the tenth character '-' comes before '/', even though
    // "engine.io" is a prefix of both names. The entry must still be in the record, and list,
    // check, doctor and remove must all treat the record as complete and intact.
    const fs::path panel = box.root() / "Modules";
    fs::copy(kSource / "examples" / "packages" / "contrast-check", panel, fs::copy_options::recursive);
    for (const char* file :
         {"engine.io/index.js", "engine.io-client/index.js", "engine.io.js", "engine/x.js"}) {
        fs::create_directories((panel / "lib" / file).parent_path());
        std::ofstream(panel / "lib" / file) << file;
    }
    packFolder(panel).write(box.root() / "Modules.zxp");
    ASSERT_EQ(install("Modules.zxp").status, 0);
    const InstallRecord written = parseRecord(readFile(record("com.example.contrastcheck")));
    const std::vector<RecordedEntry>& entries = written.items.front().entries;
    EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const RecordedEntry& entry) {
        return entry.relative == "lib/engine.io-client/index.js";
    }));
    EXPECT_NE(cli({"list", "--json"}).out.find("\"record\": true"), std::string::npos);
    EXPECT_NE(
        cli({"check", (box.root() / "Modules.zxp").string(), "--json"}).out.find("\"change\": \"none\""),
        std::string::npos);
    EXPECT_EQ(cli({"doctor", "com.example.contrastcheck", "--json"}).out.find("modified"), std::string::npos);
    EXPECT_EQ(cli({"remove", "com.example.contrastcheck", "--yes"}).out, "Extension removed successfully\n");
}

// The action file is changed after the install, so its digest no longer matches. Remove takes the
// suite and guide folders and the record, keeps the action file with a warning naming it, and
// leaves the folders the items were placed into.
TEST_F(InstallRecordTest, ARemovalTakesAwayWhatTheInstallPlacedAndKeepsWhatChanged) {
    ASSERT_EQ(install("ToneSuite.zxp").status, 0);
    append(actions, "recorded by the user");
    const test::CliRun removed = cli({"remove", "com.example.tonesuite", "--yes"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    EXPECT_NE(removed.out.find("Extension removed successfully\nWarning: Kept \"" + actions.string() + "\""),
              std::string::npos)
        << removed.out;
    EXPECT_FALSE(fs::exists(suite));
    EXPECT_FALSE(fs::exists(guides));
    EXPECT_TRUE(fs::exists(actions));
    EXPECT_FALSE(fs::exists(record("com.example.tonesuite")));
    // The folders the items were placed in stay.
    EXPECT_TRUE(fs::is_directory(folders.documents));
    EXPECT_TRUE(fs::is_directory(actions.parent_path()));

    // A record that lists nothing else: as before, the folder goes.
    ASSERT_EQ(install("contrast-check.zxp").status, 0);
    EXPECT_EQ(cli({"remove", "com.example.contrastcheck", "--yes"}).out, "Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(folders.extensionsFolder() / "contrast-check"));
    EXPECT_FALSE(fs::exists(record("com.example.contrastcheck")));
}

// A record is data: one that cannot be trusted is ignored, with a warning, and only the extension
// folder goes.
TEST_F(InstallRecordTest, ARecordThatCannotBeTrustedIsIgnoredAndNeverFollowed) {
    // outside lies beyond the machine root and system lies in the machine's System/Library. Each
    // case copies the action file over both, so a record redirected to either would match by
    // digest, and only the path check can keep them.
    const fs::path outside = box.root() / "outside.txt";
    const fs::path system = machine / "System" / "Library" / "kept.txt";
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> spoil;
        const char* warning;  // "" for none
    };
    // Rewrites the record so that the first quoted occurrence of the action file's path becomes
    // the quoted path given.
    const auto replaceActions = [&](const fs::path& file, const fs::path& by) {
        std::string text = readFile(file);
        const auto quotedPath = [](const fs::path& path) {
            return std::string(1, '"').append(path.string()) + '"';
        };
        const std::string from = quotedPath(actions);
        text.replace(text.find(from), from.size(), quotedPath(by));
        std::ofstream(file, std::ios::trunc) << text;
    };
    const std::vector<Case> cases = {
        {"missing", [](const fs::path& file) { fs::remove(file); }, ""},
        {"malformed", [](const fs::path& file) { std::ofstream(file, std::ios::trunc) << "{\"items\": [}"; },
         "is not valid JSON"},
        {"outside the root", [&](const fs::path& file) { replaceActions(file, outside); }, "cannot be used"},
        {"a system folder", [&](const fs::path& file) { replaceActions(file, system); }, "cannot be used"},
        {"leading up",
         [&](const fs::path& file) {
             // A path that starts inside the guide folder but climbs out through ".." to a file
             // named outside.txt.
             replaceActions(file, guides / ".." / ".." / ".." / ".." / "outside.txt");
         },
         "cannot be used"},
        {"unreadable as a folder",
         [](const fs::path& file) {
             fs::remove(file);
             fs::create_directory(file);
         },
         "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(outside) << "outside";
        box.write("machine/System/Library/kept.txt", "system");
        // Each case starts from a fresh install with its own sound record before that record is
        // spoilt.
        ASSERT_EQ(install("ToneSuite.zxp", {"--reinstall"}).status, 0);
        fs::copy_file(actions, outside, fs::copy_options::overwrite_existing);
        fs::copy_file(actions, system, fs::copy_options::overwrite_existing);
        c.spoil(record("com.example.tonesuite"));
        const test::CliRun removed = cli({"remove", "com.example.tonesuite", "--yes"});
        EXPECT_EQ(removed.status, 0) << removed.err;
        EXPECT_FALSE(fs::exists(suite));
        EXPECT_TRUE(fs::exists(actions)) << "only the extension folder goes";
        EXPECT_TRUE(fs::exists(guides));
        EXPECT_TRUE(fs::exists(outside));
        EXPECT_TRUE(fs::exists(system));
        // A missing record removes the extension folder silently; every other spoilt record adds a
        // warning naming the record and why it was ignored.
        if (*c.warning == '\0') {
            EXPECT_EQ(removed.out, "Extension removed successfully\n");
        } else {
            EXPECT_NE(removed.out.find("Warning: The install record"), std::string::npos) << removed.out;
            EXPECT_NE(removed.out.find(c.warning), std::string::npos) << removed.out;
        }
        // remove_all deletes whatever is at the record path, including the folder the last case
        // made.
        fs::remove_all(record("com.example.tonesuite"));
    }
}

TEST_F(InstallRecordTest, TwoRunsOnOneExtensionNeverInterleave) {
    using namespace std::chrono_literals;
    // The lock sits in the system receipts folder and is named after the extension id, so only
    // runs on that id share it.
    const fs::path lock = receiptsFolder(folders, ExtensionScope::System) / "com.example.contrastcheck.lock";
    // Another run holds the extension: this one waits for it, then goes ahead.
    std::optional<FileLock> held = FileLock::acquire(lock, 0ms);
    ASSERT_TRUE(held);
    std::thread other([&] {
        std::this_thread::sleep_for(400ms);
        // Destroying the held lock after 400 ms lets the waiting install go on.
        held.reset();
    });
    const auto started = std::chrono::steady_clock::now();
    const test::CliRun installed = install("contrast-check.zxp");
    other.join();
    EXPECT_EQ(installed.status, 0) << installed.err;
    // 350 ms rather than 400 allows for timing slack while still proving the install waited.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 350ms);

    // One that does not finish in time: the second run refuses, says why, and changes nothing.
    held = FileLock::acquire(lock, 0ms);
    ASSERT_TRUE(held);
    // An Engine is used directly so its lock wait can be cut to 100 ms, far less than the lock is
    // held.
    Engine engine(folders, nullptr);
    engine.setLockWait(100ms);
    const Outcome removed = engine.remove(folders.extensionsFolder() / "contrast-check");
    EXPECT_EQ(removed.cause, Cause::Busy);
    EXPECT_NE(
        removed.message.find("Another Plugwell run is installing or removing com.example.contrastcheck"),
        std::string::npos)
        << removed.message;
    EXPECT_TRUE(fs::exists(folders.extensionsFolder() / "contrast-check"));
    EXPECT_TRUE(fs::exists(record("com.example.contrastcheck")));
    // A run on another extension does not wait.
    EXPECT_EQ(install("ToneSuite.zxp").status, 0);
}

}  // namespace
}  // namespace plugwell
