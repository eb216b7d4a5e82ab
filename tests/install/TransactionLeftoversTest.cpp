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
