#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "catalogue/InstalledBundle.h"
#include "install/Engine.h"
#include "install/Transaction.h"
#include "install/TransactionRecovery.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::cepPackage;
using test::descriptorXml;
using test::fileEntry;
using test::manifestXml;
using test::readFile;
using test::RecordingRunner;
using test::Sandbox;
using test::sandboxFolders;
using test::ScriptedPrompter;
using test::ZipWriter;

// An install of com.example.tone that stopped between the two renames of its swap: the installed
// copy sits in its backup, the new one in its staging folder, and its own folder is gone. The
// user's folder keeps the marker of a new item from another run.
class TransactionLeftoversTest : public ::testing::Test {
protected:
    TransactionLeftoversTest() {
        box.addExtension(".plugwell-old-1a2b3c4d-1", manifestXml("com.example.tone", "Tone", "0.9", {}));
        box.addExtension(".plugwell-new-1a2b3c4d-1", manifestXml("com.example.tone", "Tone", "2.0", {}));
        box.addExtension(".PLUGWELL-NEW-5e6f7a8b-2", manifestXml("com.example.tone", "Tone", "2.0", {}),
                         ExtensionScope::User);
        fs::create_directories(folders.userExtensionsFolder() / ".plugwell-absent-5e6f7a8b-1");
        fs::create_directories(packages);
    }

    fs::path write(const ZipWriter& zip, const std::string& fileName) const {
        zip.write(packages / fileName);
        return packages / fileName;
    }
    Outcome install(const fs::path& package, Scope scope = Scope::System) {
        prompter = ScriptedPrompter(true);
        return engine.install(engine.check(package, scope), prompter);
    }
    std::vector<std::string> leftovers() const {
        std::vector<std::string> found;
        for (const fs::path& folder : {folders.extensionsFolder(), folders.userExtensionsFolder()}) {
            const std::vector<std::string> part = test::snapshot(folder);
            std::copy_if(part.begin(), part.end(), std::back_inserter(found), [](const std::string& entry) {
                return entry.rfind(".plugwell-", 0) == 0 || entry.rfind(".PLUGWELL-", 0) == 0;
            });
        }
        return found;
    }

    Sandbox box;
    const WellKnownFolders folders = sandboxFolders(box);
    const fs::path packages = box.root() / "packages";
    RecordingRunner runner{PLUGWELL_RUNNER_DIR};
    Engine engine{folders, &runner};
    ScriptedPrompter prompter;
};

TEST_F(TransactionLeftoversTest, ABundleIdFoundOnlyInLeftoversIsANewInstallIntoItsOwnFolder) {
    EXPECT_TRUE(findInstalledBundle(folders.extensionsFolder(), "com.example.tone").empty());
    EXPECT_TRUE(findInstalledBundle(folders.userExtensionsFolder(), "com.example.tone").empty());
    const std::vector<std::string> before = leftovers();
    for (const Scope scope : {Scope::System, Scope::User}) {
        const Outcome outcome = install(write(cepPackage("tone"), "Tone.zxp"), scope);
        ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.fullText();
        const fs::path folder = folders.extensionsFolder(scope) / "Tone";
        EXPECT_EQ(outcome.installed, std::vector<fs::path>{folder});
        EXPECT_EQ(outcome.message, "Extension installed successfully: tone 1.0 (new)");
        EXPECT_EQ(readFile(folder / "index.html"), "tone");
    }
    // Finishing or undoing the interrupted install is not this install's business: left as found.
    EXPECT_EQ(leftovers(), before);
}

TEST_F(TransactionLeftoversTest, LeftoversAreNeitherListedNorFound) {
    EXPECT_TRUE(engine.extensions(VendorExtensions::Shown).empty());
    for (const char* wanted : {"com.example.tone", ".plugwell-old-1a2b3c4d-1", ".plugwell-new-1a2b3c4d-1",
                               ".PLUGWELL-NEW-5e6f7a8b-2", ".plugwell-absent-5e6f7a8b-1"}) {
        EXPECT_FALSE(engine.find(wanted).found()) << wanted;
    }
    ASSERT_EQ(install(write(cepPackage("tone"), "Tone.zxp")).status, Outcome::Status::Succeeded);
    const std::vector<AdobeExtension> listed = engine.extensions(VendorExtensions::Shown);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(*listed[0].path, folders.extensionsFolder() / "Tone");
    const FoundExtensions found = engine.find("com.example.tone");
    ASSERT_TRUE(found.system);
    EXPECT_EQ(found.system->folder, folders.extensionsFolder() / "Tone");
    EXPECT_FALSE(found.user);
}

TEST_F(TransactionLeftoversTest, NoInstallTargetsATransactionFolder) {
    const std::vector<std::string> before = test::snapshot(box.root(), folders.temporary);
    // A plain package named like one, and a descriptor entry that would make one.
    const Outcome named = install(write(cepPackage("tone"), ".plugwell-new-00000000-1.zxp"));
    EXPECT_EQ(named.status, Outcome::Status::Failed);
    EXPECT_NE(named.message.find("\".plugwell-new-00000000-1\""), std::string::npos) << named.message;
    ZipWriter suite;
    suite.addDeflated("Suite.mxi", descriptorXml(fileEntry("ordinary", "tone/",
                                                           "$shareddatafolder/Adobe/CEP/extensions/"
                                                           ".plugwell-old-00000000-1")));
    suite.addDeflated("tone/CSXS/manifest.xml", manifestXml("com.example.tone", "Tone", "3.0", {}));
    const Outcome placed = install(write(suite, "Suite.zxp"));
    EXPECT_EQ(placed.status, Outcome::Status::Failed);
    EXPECT_EQ(placed.cause, Cause::OutsideConfinement) << placed.message;
    EXPECT_NE(placed.message.find(".plugwell-old-00000000-1\""), std::string::npos) << placed.message;
    for (const Outcome& outcome : {named, placed}) {
        EXPECT_NE(outcome.message.find("nothing was installed"), std::string::npos) << outcome.message;
    }
    EXPECT_TRUE(runner.scripts.empty());
    // The packages themselves were added meanwhile.
    std::vector<std::string> after = test::snapshot(box.root(), folders.temporary);
    after.erase(std::remove_if(after.begin(), after.end(),
                               [](const std::string& entry) { return entry.rfind("packages/", 0) == 0; }),
                after.end());
    EXPECT_EQ(after, before);
}

TEST(TransactionFolders, EveryFolderATransactionMakesIsOneDiscoverySkips) {
    Sandbox box;
    const fs::path source = box.write("tmp/Tone/index.html", "new").parent_path();
    const fs::path installed = box.write("Library/Tone/index.html", "old").parent_path();
    const Transaction transaction({{source, installed}, {source, box.root() / "Library" / "New"}});
    // Staging, backup and the marker of a new item: every name the script gives a folder of its own.
    std::set<std::string> made;
    const CommandScript script = transaction.script();
    for (const Command& command : script.commands()) {
        for (const std::string& argument : command.arguments) {
            const std::string name = fs::path(argument).filename().string();
            if (name.find("plugwell") != std::string::npos) {
                made.insert(name.substr(0, name.find('-', std::string(".plugwell-").size())));
                EXPECT_TRUE(isTransactionFolderName(name)) << name;
            }
        }
    }
    EXPECT_EQ(made, (std::set<std::string>{".plugwell-absent", ".plugwell-new", ".plugwell-old"}));
}

}  // namespace
}  // namespace plugwell

namespace plugwell {
namespace {

namespace fs = std::filesystem;

using test::endedProcess;

TEST(FinishInterruptedTransactions, EachLeftoverIsFinishedOrUndoneOnlyWhenItsProcessHasEnded) {
    const std::string dead = std::to_string(endedProcess()) + "-0badf00d-";
    const std::string alive = std::to_string(::getpid()) + "-0badf00d-";
    struct Case {
        const char* name;
        std::vector<std::string> before;  // "name = content" as test::snapshot gives it
        std::vector<std::string> after;
        std::size_t told;
    };
    const Case cases[] = {
        {"a backup whose item is missing is put back",
         {".plugwell-old-" + dead + "Tone/index.html = old",
          ".plugwell-new-" + dead + "Tone/index.html = new"},
         {"Tone/index.html = old"},
         2},
        {"a backup beside its new item is deleted",
         {".plugwell-old-" + dead + "Tone/index.html = old", "Tone/index.html = new"},
         {"Tone/index.html = new"},
         1},
        {"a new item's marker is deleted and the item kept",
         {".plugwell-absent-" + dead + "Tone/", "Tone/index.html = new"},
         {"Tone/index.html = new"},
         0},
        {"the private folder a user's install unpacked in beside its target is deleted",
         {".plugwell-new-" + dead + "workAb12Cd/1/Tone/index.html = new", "Tone/index.html = old"},
         {"Tone/index.html = old"},
         1},
        {"a running install is left alone",
         {".plugwell-old-" + alive + "Tone/index.html = old"},
         {".plugwell-old-" + alive + "Tone/index.html = old"},
         0},
        {"a backup named by its number is kept for the user",
         {".plugwell-old-" + dead + "1/index.html = old"},
         {".plugwell-old-" + dead + "1/index.html = old"},
         0},
        {"names of older versions are left alone",
         {".plugwell-old-1a2b3c4d-1/index.html = old"},
         {".plugwell-old-1a2b3c4d-1/index.html = old"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::Sandbox box;
        for (const std::string& line : c.before) {
            const std::size_t equals = line.find(" = ");
            if (equals == std::string::npos) {
                fs::create_directories(box.root() / line);
            } else {
                box.write(line.substr(0, equals), line.substr(equals + 3));
            }
        }
        const std::vector<std::string> told = finishInterruptedTransactions(box.root());
        EXPECT_EQ(told.size(), c.told);
        std::vector<std::string> after = test::snapshot(box.root());
        after.erase(
            std::remove_if(after.begin(), after.end(),
                           [](const std::string& line) { return line.find(" = ") == std::string::npos; }),
            after.end());
        EXPECT_EQ(after, c.after);
    }
}

TEST(FinishInterruptedTransactions, TheNextCommandPutsAnInterruptedUpgradeRightAndSaysSo) {
    test::Sandbox box;
    const std::string dead = std::to_string(endedProcess()) + "-0badf00d-";
    const fs::path extensions = box.extensionsFolder();
    box.addExtension(".plugwell-old-" + dead + "Tone",
                     test::manifestXml("com.example.tone", "Tone", "1.0", {}));
    box.addExtension(".plugwell-new-" + dead + "Tone",
                     test::manifestXml("com.example.tone", "Tone", "2.0", {}));
    const Engine engine(box.folders(), nullptr);
    const std::vector<Warning> done = engine.finishInterruptedInstalls();
    ASSERT_EQ(done.size(), 2u);
    EXPECT_EQ(warningCodeName(done[0].code), "interrupted-install");
    EXPECT_NE(done[0].message.find("its earlier copy was put back"), std::string::npos) << done[0].message;
    const std::vector<AdobeExtension> listed = engine.extensions(VendorExtensions::Shown);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].path, extensions / "Tone");
    EXPECT_EQ(listed[0].version, "1.0");
    EXPECT_TRUE(engine.finishInterruptedInstalls().empty());
}

// Trash that a run left (its deletion killed with it): one that looks like an extension, with a
// link out of it; and the trash of a run that still goes on.
TEST(Trash, IsNeverListedAndTheNextRunDeletesItWithoutFollowingItsLinks) {
    Sandbox box;
    const fs::path extensions = box.extensionsFolder();
    const std::string dead = ".plugwell-old-trash-" + std::to_string(endedProcess()) + "-0badf00d";
    const std::string running = ".plugwell-old-trash-" + std::to_string(::getpid()) + "-0badf00d";
    box.addExtension(dead, manifestXml("com.example.trash", "Trash", "1.0", {}));
    box.addExtension(dead + "/Tone", manifestXml("com.example.tone", "Tone", "1.0", {}));
    box.addExtension(running, manifestXml("com.example.running", "Running", "1.0", {}));
    const fs::path outside = box.write("outside/kept.txt", "kept").parent_path();
    fs::create_directory_symlink(outside, extensions / dead / "outside");
    box.addExtension("Tone", manifestXml("com.example.tone", "Tone", "2.0", {}));

    const Engine engine(box.folders(), nullptr);
    const std::vector<AdobeExtension> listed = engine.extensions(VendorExtensions::Shown);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(*listed[0].path, extensions / "Tone");
    const std::vector<Diagnosis> diagnosed = engine.diagnose("", VendorExtensions::Shown);
    ASSERT_EQ(diagnosed.size(), 1u);
    EXPECT_EQ(diagnosed[0].path, extensions / "Tone");
    for (const char* wanted : {"com.example.trash", "com.example.running"}) {
        EXPECT_FALSE(engine.find(wanted).found()) << wanted;
    }

    // Swept without a word, as the trash it is; the running one's is its own business.
    EXPECT_TRUE(engine.finishInterruptedInstalls().empty());
    EXPECT_TRUE(test::settlesTo(extensions, {"Tone", running}));
    EXPECT_EQ(readFile(outside / "kept.txt"), "kept");
}

TEST(Trash, RecoveryNeverPutsAnythingBackFromIt) {
    Sandbox box;
    const std::string dead = std::to_string(endedProcess()) + "-0badf00d";
    const std::string trash = ".plugwell-old-trash-" + dead;
    // Tone's backup lies beside its missing item; the trash holds another Tone, and the backup of
    // a Panel that is missing too.
    const fs::path folder =
        box.write("here/.plugwell-old-" + dead + "-Tone/index.html", "backup").parent_path().parent_path();
    box.write("here/" + trash + "/Tone/index.html", "trash");
    box.write("here/" + trash + "/.plugwell-old-" + dead + "-Panel/index.html", "trash");

    const std::vector<std::string> told = finishInterruptedTransactions(folder);
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(readFile(folder / "Tone" / "index.html"), "backup");
    EXPECT_TRUE(test::settlesTo(folder, {"Tone"}));
}

}  // namespace
}  // namespace plugwell
