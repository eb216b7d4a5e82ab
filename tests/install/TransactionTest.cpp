/*
 * Tests that the install engine replaces extensions as a transaction: each package is checked and
 * then installed, and either the new version is verified in place or everything the install may
 * touch is left as it was. System-scope installs go through a recording runner whose `duringRun`
 * and `afterRun` hooks inject faults, while user-scope installs run in process and record no
 * scripts. The fixture builds a sandbox with one Photoshop host, writes zip packages and
 * descriptor suites into a packages folder, and snapshots the Library, Applications and Users
 * trees to compare before and after. Other faults come from immutable files, which need root and
 * skip otherwise, and from small tmpfs mounts made inside a child process's private mount
 * namespace.
 */
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "Immutable.h"
#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "catalogue/ExtensionCatalogue.h"
#include "install/Engine.h"
#include "install/InstallRecord.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::descriptorXml;
using test::fileEntry;
using test::Immutable;
using test::readFile;
using test::RecordingRunner;
using test::Sandbox;
using test::ScriptedPrompter;
using test::ZipWriter;

// A plain package of `bundleId` at `version`; index.html holds `marker`.
ZipWriter cepPackage(const std::string& bundleId, const std::string& version, const std::string& marker,
                     const std::vector<std::pair<std::string, std::string>>& extra = {}) {
    // The manifest declares the PHXS host, the same code the fixture registers for its Photoshop
    // 2024 host at version 25.0. The `extra` entries are added after index.html, so an extra named
    // index.html would be a second entry.
    ZipWriter zip;
    zip.addDirectory("CSXS/");
    zip.addDeflated("CSXS/manifest.xml",
                    test::manifestXml(bundleId, "Tone Curves", version, {{"PHXS", "[20,99]"}}));
    zip.addDeflated("index.html", marker);
    for (const auto& [name, content] : extra) {
        zip.addDeflated(name, content);
    }
    return zip;
}

class TransactionTest : public ::testing::Test {
protected:
    // Only one host exists, so descriptor entries for any other application have no installed
    // host. The temporary, extensions and packages folders are created up front so that helpers
    // and assertions such as `fs::is_empty` can rely on them.
    TransactionTest() {
        box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");
        folders.temporary = box.root() / "tmp";
        fs::create_directories(folders.temporary);
        fs::create_directories(extensions);
        fs::create_directories(packages);
    }

    // Checks the package, then installs what was checked; every question is answered yes.
    Outcome install(const fs::path& package, Scope scope = Scope::System) {
        // A fresh prompter for each install, so no answers carry over from an earlier install in
        // the same test; the result of `check` is handed straight to `install`.
        prompter = ScriptedPrompter(true);
        return engine.install(engine.check(package, scope), prompter);
    }
    fs::path write(const ZipWriter& zip, const std::string& fileName) const {
        zip.write(packages / fileName);
        return packages / fileName;
    }
    // The one trash folder in `folder`, once its deletion has taken all but the locked files and
    // the folders on their way; empty when that does not come about.
    static fs::path lockedTrash(const fs::path& folder) {
        // Polls every 10 ms for up to 30 seconds, because the replaced copy is deleted after the
        // install has returned.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        do {
            std::vector<fs::path> trash;
            std::error_code error;
            // The error-code overloads end the loop when a folder vanishes mid-listing instead of
            // throwing; `rfind(prefix, 0) == 0` is a prefix test.
            for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
                if (it->path().filename().string().rfind(".plugwell-old-trash-", 0) == 0) {
                    trash.push_back(it->path());
                }
            }
            std::vector<fs::path> files;
            // The trash folder itself is in `folders`, so it must also lie on the way to a locked
            // file. A trash folder emptied of every file therefore never matches, since `onTheWay`
            // is false for every folder when `files` is empty.
            std::vector<fs::path> folders = trash;
            // The walk runs only when exactly one trash folder exists; otherwise the condition is
            // false at once and `files` stays empty.
            for (fs::recursive_directory_iterator it(trash.size() == 1 ? trash[0] : folder, error), end;
                 trash.size() == 1 && !error && it != end; it.increment(error)) {
                (it->is_directory(error) ? folders : files).push_back(it->path());
            }
            const auto locked = [](const fs::path& file) { return file.filename() == "locked.txt"; };
            // A folder is on the way when some remaining file's path starts with the folder plus
            // "/". For example, trash/a/locked.txt makes both trash and trash/a count, while an
            // empty trash/b does not, so the poll keeps waiting.
            const auto onTheWay = [&](const fs::path& path) {
                return std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
                    return file.string().rfind(path.string() + "/", 0) == 0;
                });
            };
            if (trash.size() == 1 && !error && std::all_of(files.begin(), files.end(), locked) &&
                std::all_of(folders.begin(), folders.end(), onTheWay)) {
                return trash[0];
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } while (std::chrono::steady_clock::now() < deadline);
        // Reached only after the deadline; callers treat the empty path as "no such trash".
        return {};
    }
    // Installs v1 of com.example.tone into `folder` through the engine itself.
    void installFirst(const std::string& fileName = "com.example.tone.zxp",
                      const std::vector<std::pair<std::string, std::string>>& extra = {
                          {"locked.txt", "v1"}}) {
        // By default the package carries locked.txt holding "v1", so tests can lock it or check
        // that the old copy is gone. The default file name makes the installed folder
        // com.example.tone.
        const Outcome first = install(write(cepPackage("com.example.tone", "1.0", "v1", extra), fileName));
        ASSERT_EQ(first.status, Outcome::Status::Succeeded) << first.message;
    }
    // A descriptor package: the panel (as the descriptor's id) and an action set for Photoshop.
    fs::path suite(const std::string& version, const std::string& marker) const {
        // The descriptor lists Panel.zxp as a csxs entry and Tone.atn as an ordinary entry for
        // $actions on Photoshop. The tests expect the panel under extensions/com.example.suite and
        // Tone.atn in `actions`.
        ZipWriter zip;
        zip.addDeflated("Suite.mxi",
                        descriptorXml(fileEntry("csxs", "Panel.zxp") +
                                      fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop")));
        // The nested package is added stored, as the raw bytes of a whole zip, and its locked.txt
        // holds `marker`, so tests can see which version's copy is in place.
        zip.addStored(
            "Panel.zxp",
            test::toString(
                cepPackage("com.example.panel", version, marker, {{"locked.txt", marker}}).bytes()));
        zip.addDeflated("Tone.atn", marker);
        return write(zip, "Suite.zxp");
    }
    // Everything the install may touch: the Library, the applications and the users' folders.
    std::vector<std::string> outsideTemporary() const {
        // Each existing top folder's name is pushed before its snapshot, so a top folder that
        // appears or vanishes also changes the result. The temporary and packages folders lie
        // outside these three trees.
        std::vector<std::string> all;
        for (const char* top : {"Library", "Applications", "Users"}) {
            if (fs::exists(box.root() / top)) {
                const std::vector<std::string> part = test::snapshot(box.root() / top);
                all.push_back(top);
                all.insert(all.end(), part.begin(), part.end());
            }
        }
        return all;
    }
    std::vector<fs::path> extensionFolders() const {
        std::vector<fs::path> found;
        for (const fs::directory_entry& entry : fs::directory_iterator(extensions)) {
            found.push_back(entry.path().filename());
        }
        // Sorted so the comparison does not depend on directory iteration order.
        std::sort(found.begin(), found.end());
        return found;
    }

    // Members are initialized in declaration order: `folders` needs `box`, `extensions` needs
    // `folders`, and `engine` needs `folders` and `runner`, so this order must stay.
    Sandbox box;
    WellKnownFolders folders = box.folders();
    const fs::path extensions = folders.extensionsFolder();
    const fs::path packages = box.root() / "packages";
    // Where the descriptor's $actions entries for Photoshop land in the sandbox.
    const fs::path actions = box.root() / "Applications" / "Adobe Photoshop 2024" / "Presets" / "Actions";
    // The real stand-in runner in sandbox mode; `duringRun` and `afterRun` make the faults.
    RecordingRunner runner{PLUGWELL_RUNNER_DIR};
    Engine engine{folders, &runner};
    ScriptedPrompter prompter;
};

TEST_F(TransactionTest, PackagesThatAreNoExtensionAreRefusedAndTheInstalledOneStays) {
    // Installed as Tone.zxp, the same name each refused case is written under, so a wrongful
    // install would change the snapshot.
    installFirst("Tone.zxp");
    const auto before = outsideTemporary();
    // Counted after the first install, so any script run by a refused package would show.
    const std::size_t runsBefore = runner.scripts.size();
    struct Case {
        const char* name;
        std::function<test::Bytes()> archive;
    };
    const Case cases[] = {
        {"empty archive", [] { return test::toBytes(std::string("PK\5\6", 4) + std::string(18, '\0')); }},
        {"no manifest",
         [] {
             ZipWriter zip;
             zip.addDeflated("index.html", "x");
             return zip.bytes();
         }},
        {"extension one folder down",
         [] {
             ZipWriter zip;
             // A manifest one folder below the top level does not make the archive an extension.
             zip.addDeflated("Ext/CSXS/manifest.xml", test::manifestXml("com.example.tone", "T", "2.0", {}));
             return zip.bytes();
         }},
        {"only folders",
         [] {
             ZipWriter zip;
             zip.addDirectory("CSXS/");
             zip.addDirectory("js/");
             return zip.bytes();
         }},
        {"manifest without a bundle id",
         [] {
             ZipWriter zip;
             zip.addDeflated("CSXS/manifest.xml", test::manifestXml("", "T", "2.0", {}));
             return zip.bytes();
         }},
    };
    // Every case overwrites the same Tone.zxp and must be refused with the same message prefix,
    // leaving the outside trees exactly as `before`.
    for (const Case& c : cases) {
        const test::Bytes bytes = c.archive();
        // Raw bytes are written directly because the cases yield `Bytes`, and one of them is not
        // built with ZipWriter.
        std::ofstream(packages / "Tone.zxp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        const Outcome outcome = install(packages / "Tone.zxp");
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << c.name;
        EXPECT_EQ(outcome.message.rfind("Tone.zxp is not a CEP extension", 0), 0u)
            << c.name << ": " << outcome.message;
        EXPECT_EQ(outsideTemporary(), before) << c.name;
    }
    // A refusal happens at check time: no script runs, and the check leaves nothing unpacked in
    // the temporary folder.
    EXPECT_EQ(runner.scripts.size(), runsBefore);
    EXPECT_TRUE(fs::is_empty(folders.temporary));
}

TEST_F(TransactionTest, ManifestFolderInAnyLetterCaseIsAnExtension) {
    ZipWriter zip;
    // Lower-case folder and mixed-case file name; the entry keeps its own letter case on disk.
    zip.addDeflated("csxs/Manifest.XML", test::manifestXml("com.example.lower", "Lower", "1.0", {}));
    const Outcome outcome = install(write(zip, "Lower.zxp"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    // With no earlier copy of the bundle, the folder is named after the package file without its
    // extension (Lower.zxp becomes Lower).
    EXPECT_TRUE(fs::exists(extensions / "Lower" / "csxs" / "Manifest.XML"));
}

TEST_F(TransactionTest, SameBundleIdUnderAnotherFileNameReplacesItsOwnFolderAndSaysHow) {
    // The first install is in com.example.tone; every case below uses another file name, yet must
    // reuse that folder because the bundle id matches.
    installFirst();
    struct Case {
        const char* version;
        const char* said;
        const char* warning;  // "" for none
    };
    // Cases run in order, and each compares with the version left by the previous case. 1.2
    // against 1.0 is an upgrade; 1.10 against 1.2 is an upgrade because 10 > 2; 1.10.0 against
    // 1.10 is expected to be a reinstall; 1.9 against 1.10.0 is a downgrade.
    const Case cases[] = {
        {"1.2", "Tone Curves 1.2 (upgrade from 1.0)", ""},
        {"1.10", "Tone Curves 1.10 (upgrade from 1.2)", ""},  // parts compare as numbers
        {"1.10.0", "Tone Curves 1.10.0 (reinstall)", "reinstall"},
        {"1.9", "Tone Curves 1.9 (downgrade from 1.10.0)", "downgrade"},
    };
    for (const Case& c : cases) {
        const Outcome outcome =
            install(write(cepPackage("com.example.tone", c.version, c.version), "Tone Curves (2).zxp"));
        ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
        // Only the reinstall and downgrade cases carry a warning, and that adds the "(installed
        // with warnings)" suffix to the message.
        EXPECT_EQ(outcome.message, std::string("Extension installed successfully: ") + c.said +
                                       (*c.warning ? " (installed with warnings)" : ""));
        EXPECT_EQ(extensionFolders(), std::vector<fs::path>{"com.example.tone"}) << c.version;
        EXPECT_EQ(readFile(extensions / "com.example.tone" / "index.html"), c.version);
        // locked.txt came only with v1, so its absence shows the folder was replaced as a whole
        // rather than merged.
        EXPECT_FALSE(fs::exists(extensions / "com.example.tone" / "locked.txt")) << "the old copy is gone";
        EXPECT_EQ(outcome.installed, std::vector<fs::path>{extensions / "com.example.tone"});
        if (*c.warning) {
            ASSERT_EQ(outcome.warnings.size(), 1u);
            EXPECT_EQ(warningCodeName(outcome.warnings[0].code), c.warning);
        } else {
            EXPECT_TRUE(outcome.warnings.empty());
        }
    }
}

TEST_F(TransactionTest, NestedPackagesFollowTheSameRules) {
    // The panel of the suite is installed already under a folder of another name: that folder is used.
    const Outcome first = install(write(cepPackage("com.example.panel", "1.0", "v1"), "Panel Old.zxp"));
    ASSERT_EQ(first.status, Outcome::Status::Succeeded) << first.message;
    // The upgrade message uses the nested panel's manifest name and versions, not the suite's own.
    const Outcome upgrade = install(suite("2.0", "v2"));
    ASSERT_EQ(upgrade.status, Outcome::Status::Succeeded) << upgrade.message;
    EXPECT_EQ(upgrade.message, "Extension installed successfully: Tone Curves 2.0 (upgrade from 1.0)");
    // The replaced copies are deleted after the install returns.
    EXPECT_TRUE(test::settlesTo(extensions, {"Panel Old"}));
    // The receipt is named after the panel's bundle id; `settlesTo` waits for the folder to hold
    // only the named entries.
    EXPECT_TRUE(test::settlesTo(receiptsFolder(folders, ExtensionScope::System), {"com.example.panel.json"}));
    EXPECT_EQ(readFile(extensions / "Panel Old" / "index.html"), "v2");

    // A nested package that is no extension refuses the whole suite.
    const auto before = outsideTemporary();
    ZipWriter empty;
    empty.addDeflated("readme.txt", "no manifest");
    ZipWriter zip;
    zip.addDeflated("Suite.mxi", descriptorXml(fileEntry("csxs", "Panel.zxp") +
                                               fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop")));
    // A nested archive with no manifest; the suite's Tone.atn here holds "v3", which must not
    // reach the actions folder.
    zip.addStored("Panel.zxp", test::toString(empty.bytes()));
    zip.addDeflated("Tone.atn", "v3");
    const Outcome refused = install(write(zip, "Suite.zxp"));
    EXPECT_EQ(refused.status, Outcome::Status::Failed);
    EXPECT_NE(refused.message.find("Panel.zxp is not a CEP extension"), std::string::npos) << refused.message;
    EXPECT_EQ(outsideTemporary(), before);
}

TEST_F(TransactionTest, AnUpgradeReturnsBeforeTheReplacedCopyIsDeletedAndALaterRunFinishesIt) {
    installFirst();
    fs::path trash;
    {
        // A locked file keeps the earlier copy from being deleted: the install has returned and
        // told success all the same, so it did not wait for the deletion.
        const Immutable unlock(extensions);
        // `set` returns false where the flag cannot be set, and the test is skipped rather than
        // failed.
        if (!Immutable::set(extensions / "com.example.tone" / "locked.txt", true)) {
            GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
        }
        const Outcome outcome = install(write(cepPackage("com.example.tone", "2.0", "v2"), "Tone.zxp"));
        ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
        EXPECT_EQ(outcome.message, "Extension installed successfully: Tone Curves 2.0 (upgrade from 1.0)");
        EXPECT_EQ(readFile(extensions / "com.example.tone" / "index.html"), "v2");
        EXPECT_FALSE(fs::exists(extensions / "com.example.tone" / "locked.txt"));
        // The deletion runs after the install has returned, so this waits until only the locked
        // file and its folders remain in the single trash folder.
        trash = lockedTrash(extensions);
        ASSERT_FALSE(trash.empty());
        EXPECT_TRUE(isTransactionFolderName(trash.filename().string())) << trash;
    }
    // Neither listed nor found, and the installed copy is the new one.
    const std::vector<AdobeExtension> listed = engine.extensions(VendorExtensions::Shown);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(*listed[0].path, extensions / "com.example.tone");
    EXPECT_EQ(listed[0].version, "2.0");
    // Once this process has ended (as the next run sees it), its trash is deleted by that run.
    const fs::path abandoned =
        extensions / (".plugwell-old-trash-" + std::to_string(test::endedProcess()) + "-1");
    fs::rename(trash, abandoned);
    // The emptiness of the result is checked, and then the folder settles to the new copy alone.
    EXPECT_TRUE(engine.finishInterruptedInstalls().empty());
    EXPECT_TRUE(test::settlesTo(extensions, {"com.example.tone"}));
}

TEST_F(TransactionTest, LockedItemsOfADescriptorPackageLeaveOneWholeVersion) {
    // A locked file inside the panel's folder cannot stop the folder being renamed aside: the new
    // version goes in and the leftover is a warning.
    ASSERT_EQ(install(suite("1.0", "v1")).status, Outcome::Status::Succeeded);
    // The panel lives under the descriptor's id, not under the nested package's bundle id.
    const fs::path panel = extensions / "com.example.suite";
    {
        const Immutable unlock(extensions);
        if (!Immutable::set(panel / "locked.txt", true)) {
            GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
        }
        const Outcome outcome = install(suite("2.0", "v2"));
        ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
        // The locked file still reads "v2", which shows the whole folder was renamed aside and a
        // new one put in, rather than the file being overwritten in place.
        EXPECT_EQ(readFile(panel / "locked.txt"), "v2");
        EXPECT_EQ(readFile(panel / "index.html"), "v2");
        EXPECT_EQ(readFile(actions / "Tone.atn"), "v2");
        // Deleted later, as trash that the next runs try again.
        EXPECT_TRUE(outcome.warnings.empty());
        // The old panel folder, still holding its locked file, lingers as trash.
        EXPECT_FALSE(lockedTrash(extensions).empty());
        EXPECT_TRUE(test::settlesTo(actions, {"Tone.atn"}));
        EXPECT_TRUE(
            test::settlesTo(receiptsFolder(folders, ExtensionScope::System), {"com.example.panel.json"}));
    }

    // A locked action set cannot be renamed: after the panel was swapped, everything goes back.
    const auto before = outsideTemporary();
    // This guard lives until the end of the test, around the failing v3 install.
    const Immutable unlock(actions);
    ASSERT_TRUE(Immutable::set(actions / "Tone.atn", true));
    const Outcome outcome = install(suite("3.0", "v3"));
    // Tone.atn is swapped after the panel, so the failure comes after the panel swap, and the
    // panel must be put back as well.
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("Installing Suite.zxp failed"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("nothing was changed"), std::string::npos) << outcome.message;
    EXPECT_EQ(outsideTemporary(), before);
    // The panel still holds v2, the version installed before the failed attempt.
    EXPECT_EQ(readFile(panel / "index.html"), "v2");
}

TEST_F(TransactionTest, FailureHalfWayThroughTheSwapsPutsEveryBackupBack) {
    ASSERT_EQ(install(suite("1.0", "v1")).status, Outcome::Status::Succeeded);
    // With Tone.atn removed, the v2 install finds the action set new to its folder.
    fs::remove(actions / "Tone.atn");
    const auto before = outsideTemporary();
    // The panel is swapped first; then the action set, new to the folder, finds something there.
    runner.duringRun = [&] { box.write(fs::relative(actions / "Tone.atn", box.root()), "someone else's"); };
    const Outcome outcome = install(suite("2.0", "v2"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("appeared while installing"), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("nothing was changed"), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(extensions / "com.example.suite" / "index.html"), "v1");
    // The file that appeared is left as it is, and the panel is back at v1.
    EXPECT_EQ(readFile(actions / "Tone.atn"), "someone else's");
    // Once the foreign file is removed, the trees match the snapshot taken before the install.
    fs::remove(actions / "Tone.atn");
    EXPECT_EQ(outsideTemporary(), before);
}

TEST_F(TransactionTest, SuccessIsToldOnlyForWhatIsVerifiedInPlace) {
    installFirst();
    // Something cuts the new copy short once the script has run.
    runner.afterRun = [&] { std::ofstream(extensions / "com.example.tone" / "index.html") << "v"; };
    const Outcome outcome = install(write(cepPackage("com.example.tone", "2.0", "v2"), "Tone.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("index.html\" holds 1 bytes instead of 2"), std::string::npos)
        << outcome.message;
}

TEST_F(TransactionTest, FolderSourceThatCannotBeCopiedIsAFailure) {
    // Keep.jsx is written first, and then the Scripts folder itself is made immutable, so nothing
    // can be added to it.
    box.write("Applications/Adobe Photoshop 2024/Presets/Scripts/Keep.jsx", "keep");
    const fs::path scripts = box.root() / "Applications" / "Adobe Photoshop 2024" / "Presets" / "Scripts";
    ZipWriter zip;
    // A folder entry, with a trailing slash, whose files are copied into $scripts.
    zip.addDeflated("Suite.mxi", descriptorXml(fileEntry("ordinary", "Scripts/", "$scripts", "Photoshop")));
    zip.addDeflated("Scripts/Tidy.jsx", "tidy");
    const Immutable unlock(scripts);
    if (!Immutable::set(scripts, true)) {
        GTEST_SKIP() << "the immutable flag needs root and a file system that has it";
    }
    // The snapshot is taken after the flag is set, so it already includes Keep.jsx.
    const auto before = outsideTemporary();
    const Outcome outcome = install(write(zip, "Suite.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("nothing was changed"), std::string::npos) << outcome.message;
    EXPECT_EQ(outsideTemporary(), before);
}

TEST_F(TransactionTest, SkippedEntriesMakeAnInstallWithWarningsNamingEachOne) {
    ZipWriter zip;
    // Three entries: the first installs; the $flash one and the Illustrator one are both skipped,
    // and both are named in one warning.
    zip.addDeflated("Suite.mxi",
                    descriptorXml(fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop") +
                                  fileEntry("ordinary", "Tone.swf", "$flash/Panels", "Photoshop") +
                                  fileEntry("ordinary", "Tone.atn", "$actions", "Illustrator")));
    zip.addDeflated("Tone.atn", "actions");
    zip.addDeflated("Tone.swf", "flash");
    const Outcome outcome = install(write(zip, "Suite.zxp"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(outcome.message, "Extension installed successfully: Suite v2.1 (installed with warnings)");
    EXPECT_EQ(readFile(actions / "Tone.atn"), "actions");
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(warningCodeName(outcome.warnings[0].code), "skipped-entries");
    const std::string& said = outcome.warnings[0].message;
    // The $flash entry is listed first, and its reason contains "$flash"; the Illustrator entry's
    // reason is the missing host.
    EXPECT_EQ(said.rfind("2 descriptor entries were skipped: Tone.swf (", 0), 0u) << said;
    EXPECT_NE(said.find("$flash"), std::string::npos) << said;
    EXPECT_NE(said.find("Tone.atn (no installed host application is Illustrator)"), std::string::npos)
        << said;
}

TEST_F(TransactionTest, UserScopeInstallsInProcessWithTheSameTransaction) {
    // The user extensions folder under the user's application data, separate from the system
    // folder.
    const fs::path mine = folders.userAppData / "Adobe" / "CEP" / "extensions";
    const Outcome first =
        install(write(cepPackage("com.example.tone", "1.0", "v1"), "Tone.zxp"), Scope::User);
    ASSERT_EQ(first.status, Outcome::Status::Succeeded) << first.message;
    const Outcome second =
        install(write(cepPackage("com.example.tone", "1.1", "v2"), "Tone Curves (2).zxp"), Scope::User);
    ASSERT_EQ(second.status, Outcome::Status::Succeeded) << second.message;
    // The file name differs, but the same bundle id reuses the "Tone" folder from the first
    // install, and the message reports an upgrade.
    EXPECT_NE(second.message.find("(upgrade from 1.0)"), std::string::npos) << second.message;
    EXPECT_EQ(readFile(mine / "Tone" / "index.html"), "v2");
    EXPECT_TRUE(test::settlesTo(mine, {"Tone"}));
    EXPECT_TRUE(fs::is_empty(extensions));
    // No script ran in either install, and the system extensions folder stayed empty.
    EXPECT_TRUE(runner.scripts.empty());
}

// Runs `body` in a child with a mount namespace of its own, where a small file system can be
// mounted without touching anyone else's view; the child's text comes back ("skip: ..." when
// the namespace or the mount cannot be made).
std::string inMountNamespace(const std::function<std::string()>& body) {
    int pipeEnds[2];
    // The child writes its text into the pipe; the parent reads it back, because changes the body
    // makes to the fixture stay in the child's copy of memory.
    if (::pipe(pipeEnds) != 0) {
        return "skip: no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string text;
        // Making the root mount recursively private keeps mounts made in this namespace from
        // spreading to other mount namespaces.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            text = "skip: cannot make a mount namespace";
        } else {
            try {
                text = body();
            } catch (const std::exception& error) {
                text = std::string("exception: ") + error.what();
            }
        }
        // The text goes in one write, and the exit status is 0 only when all of it was written.
        // `_exit` ends the child without running exit handlers or destructors.
        const ssize_t written = ::write(pipeEnds[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    // Reads until end of file, which comes once the child's write end is closed; the parent closed
    // its own copy first, so reaching it depends only on the child.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

TEST_F(TransactionTest, FullDiskLeavesTheInstalledVersionIntact) {
    struct Case {
        Scope scope;
        bool fillsUpWhileRunning;  // else the package is larger than the room left from the start
    };
    // Two system cases, one filling up during the run and one too large from the start, plus a
    // user case, which runs no script, so the `duringRun` hook cannot fill it.
    for (const Case c : {Case{Scope::System, true}, Case{Scope::System, false}, Case{Scope::User, false}}) {
        const fs::path folder = folders.extensionsFolder(c.scope);
        fs::create_directories(folder);
        // Each case runs in a new child, so the 1 MiB tmpfs is fresh each time, and it ends with
        // that child's namespace.
        const std::string result = inMountNamespace([&]() -> std::string {
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=1m") != 0) {
                return "skip: cannot mount a small file system";
            }
            const Outcome first =
                install(write(cepPackage("com.example.tone", "1.0", "v1"), "Tone.zxp"), c.scope);
            if (!first.succeeded()) {
                return "v1 failed: " + first.message;
            }
            const auto before = test::snapshot(folder);
            // Random bytes do not compress, and a copy to another disk needs their full room.
            std::string bulk((c.fillsUpWhileRunning ? 300 : 1500) * 1024, '\0');
            std::uint32_t seed = 12345;
            // A linear congruential generator; its high byte gives each char, and this output does
            // not compress away.
            for (char& c : bulk) {
                seed = seed * 1103515245u + 12345u;
                c = static_cast<char>(seed >> 24);
            }
            const fs::path filler = folder / "filler";
            runner.duringRun = [&] {
                if (c.fillsUpWhileRunning) {
                    // Fills the disk during the run, leaving 100 KiB available, which is less than
                    // the 300 KiB bulk file needs.
                    std::ofstream(filler) << std::string(fs::space(folder).available - 100 * 1024, 'x');
                }
            };
            const Outcome second =
                install(write(cepPackage("com.example.tone", "2.0", "v2", {{"bulk.bin", bulk}}), "Tone.zxp"),
                        c.scope);
            // The filler is removed before the snapshot, so it does not count as a change.
            fs::remove(filler);
            // Problems travel back as text, because assertions made in the child would not reach
            // the parent's test results.
            std::string problems;
            if (second.status != Outcome::Status::Failed) {
                problems += "not a failure: " + second.message + "\n";
            }
            if (second.message.find("nothing was changed") == std::string::npos) {
                problems += "does not say v1 is intact: " + second.message + "\n";
            }
            if (test::snapshot(folder) != before) {
                problems += "the extensions folder changed\n";
            }
            return problems;
        });
        if (result.rfind("skip: ", 0) == 0) {
            // A skip here also skips the cases not yet run.
            GTEST_SKIP() << result;
        }
        EXPECT_EQ(result, "") << (c.scope == Scope::User ? "user scope" : "system scope")
                              << c.fillsUpWhileRunning;
    }
}

TEST_F(TransactionTest, AUserInstallUnpacksInAPrivateFolderBesideItsTargetThatDiscoverySkips) {
    const fs::path mine = folders.extensionsFolder(Scope::User);
    fs::create_directories(mine);
    // What lies beside the target while the package is unpacked.
    struct Watch : ExtractionProgress {
        fs::path folder;
        std::vector<std::pair<std::string, fs::perms>> seen;
        void entryDone(std::uint64_t, std::uint64_t) override {
            if (seen.empty()) {
                for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                    // `symlink_status` reads the entry's own permissions without following a link.
                    seen.emplace_back(entry.path().filename().string(), entry.symlink_status().permissions());
                }
            }
        }
        bool cancelled() const override { return false; }
    } watch;
    watch.folder = mine;
    const fs::path package = write(cepPackage("com.example.tone", "1.0", "v1"), "Tone.zxp");
    prompter = ScriptedPrompter(true);
    // `checkToInstall` takes the observer, so the listing happens during unpacking.
    const Outcome outcome = engine.install(engine.checkToInstall(package, Scope::User, &watch), prompter);
    ASSERT_TRUE(outcome.succeeded()) << outcome.message;
    ASSERT_EQ(watch.seen.size(), 1u);
    EXPECT_TRUE(isTransactionFolderName(watch.seen[0].first)) << watch.seen[0].first;
    // The unpacking folder is the only entry beside the target, and only its owner may read, write
    // or enter it.
    EXPECT_EQ(watch.seen[0].second, fs::perms::owner_all);
    std::vector<std::string> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(mine)) {
        left.push_back(entry.path().filename().string());
    }
    // Once the install is done, only the installed folder remains.
    EXPECT_EQ(left, std::vector<std::string>{"Tone"});
}

TEST_F(TransactionTest, AUserInstallUnpacksOnItsTargetsDiskWhateverTheTemporaryFolderHolds) {
    const fs::path mine = folders.extensionsFolder(Scope::User);
    fs::create_directories(mine);
    const std::string result = inMountNamespace([&]() -> std::string {
        // A temporary folder far too small for the package: only the target's disk can hold it.
        if (::mount("tmpfs", folders.temporary.c_str(), "tmpfs", 0, "size=64k") != 0) {
            return "skip: cannot mount a small file system";
        }
        std::string bulk(1024 * 1024, '\0');
        std::uint32_t seed = 7;
        for (char& c : bulk) {
            seed = seed * 1103515245u + 12345u;
            c = static_cast<char>(seed >> 24);
        }
        std::string problems;
        // This engine is built inside the child, after the mount has been made.
        const Engine local{folders, &runner};
        // Installing twice also covers replacing an installed copy while the temporary folder is
        // full.
        for (const char* version : {"1.0", "2.0"}) {
            const fs::path package =
                write(cepPackage("com.example.tone", version, version, {{"bulk.bin", bulk}}), "Tone.zxp");
            prompter = ScriptedPrompter(true);
            const Outcome outcome = local.install(local.checkToInstall(package, Scope::User), prompter);
            if (!outcome.succeeded()) {
                problems += std::string(version) + " failed: " + outcome.message + "\n";
            }
        }
        // The bulk file is compared byte for byte, so a cut-short copy also fails.
        if (readFile(mine / "Tone" / "index.html") != "2.0" || readFile(mine / "Tone" / "bulk.bin") != bulk) {
            problems += "the installed copy is not version 2.0\n";
        }
        // Nothing left beside it once the earlier copy is deleted, nor in the temporary folder.
        if (!test::settlesTo(mine, {"Tone"})) {
            problems += "something was left beside " + (mine / "Tone").string() + "\n";
        }
        // Nothing was unpacked into the temporary folder, even though it was too small to hold the
        // package.
        if (!fs::is_empty(folders.temporary)) {
            problems += "the temporary folder is not empty\n";
        }
        return problems;
    });
    if (result.rfind("skip: ", 0) == 0) {
        GTEST_SKIP() << result;
    }
    EXPECT_EQ(result, "");
}

}  // namespace
}  // namespace plugwell
