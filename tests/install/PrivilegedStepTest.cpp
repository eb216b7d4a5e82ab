#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "Immutable.h"
#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "install/Engine.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::descriptorXml;
using test::fileEntry;
using test::Immutable;
using test::RecordingRunner;
using test::Sandbox;
using test::ScriptedPrompter;
using test::ZipWriter;

// The privileged step as an attacker and a failing runner meet it. A user process that swaps a
// checked folder for a link while the password is asked for: the script must write nothing where
// the link leads, and the install must fail.
class PrivilegedStepTest : public ::testing::Test {
protected:
    PrivilegedStepTest() {
        box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");
        fs::create_directories(folders.temporary);
        fs::create_directories(extensions);
        fs::create_directories(actions);
        fs::create_directories(outside);
    }

    // Moves `folder` away and puts a link to the outside folder in its place.
    void swapForLink(const fs::path& folder) const {
        fs::rename(folder, folder.string() + " (moved)");
        fs::create_directory_symlink(outside, folder);
    }

    fs::path plainPackage(const std::string& marker) const {
        const fs::path package = box.root() / "packages" / (marker + ".zxp");
        fs::create_directories(package.parent_path());
        test::cepPackage(marker).write(package);
        return package;
    }
    // A descriptor package that places Tone.atn at `destination`.
    fs::path actionsPackage(const std::string& destination) const {
        ZipWriter zip;
        zip.addDeflated("Suite.mxi",
                        descriptorXml(fileEntry("ordinary", "Tone.atn", destination, "Photoshop")));
        zip.addDeflated("Tone.atn", "actions");
        const fs::path package = box.root() / "packages" / "Suite.zxp";
        fs::create_directories(package.parent_path());
        zip.write(package);
        return package;
    }

    Sandbox box;
    WellKnownFolders folders = test::sandboxFolders(box);
    const fs::path extensions = folders.extensionsFolder();
    const fs::path actions = box.root() / "Applications" / "Adobe Photoshop 2024" / "Presets" / "Actions";
    const fs::path outside = box.root() / "LaunchDaemons";
    RecordingRunner runner{PLUGWELL_RUNNER_DIR};
    Engine engine{folders, &runner};
};

TEST_F(PrivilegedStepTest, AFolderSwappedForALinkDuringThePromptGetsNothingAndTheInstallFails) {
    struct Case {
        const char* name;
        std::function<fs::path()> package;
        std::function<fs::path()> swapped;
    };
    const Case cases[] = {
        {"the extensions folder", [this] { return plainPackage("tone"); }, [this] { return extensions; }},
        {"a descriptor's destination", [this] { return actionsPackage("$actions"); },
         [this] { return actions; }},
        {"the folder a missing destination is made in",
         [this] { return actionsPackage("$actions/Tone Suite/Sets"); }, [this] { return actions; }},
        {"a folder higher on the way", [this] { return actionsPackage("$actions"); },
         [this] { return actions.parent_path(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path swapped = c.swapped();
        runner.duringRun = [&] { swapForLink(swapped); };
        ScriptedPrompter prompter;
        const Outcome outcome = engine.install(engine.check(c.package(), Scope::System), prompter);
        runner.duringRun = nullptr;

        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << outcome.message;
        EXPECT_NE(outcome.message.find("was changed while installing"), std::string::npos) << outcome.message;
        EXPECT_TRUE(fs::is_empty(outside)) << fs::directory_iterator(outside)->path();
        // Put the real folder back for the next case.
        fs::remove(swapped);
        fs::rename(swapped.string() + " (moved)", swapped);
        EXPECT_TRUE(fs::is_empty(swapped) || swapped == actions.parent_path());
    }
}

TEST_F(PrivilegedStepTest, AnExtensionFolderSwappedForALinkIsReplacedAsTheLinkItself) {
    ScriptedPrompter prompter;
    ASSERT_EQ(engine.install(engine.check(plainPackage("tone"), Scope::System), prompter).status,
              Outcome::Status::Succeeded);
    std::ofstream(outside / "keep.plist") << "theirs";
    runner.duringRun = [&] { swapForLink(extensions / "tone"); };
    CheckedPackage again = engine.check(plainPackage("tone"), Scope::System);
    again.setReinstall(true);  // the same copy, intact, is otherwise left alone
    const Outcome outcome = engine.install(std::move(again), prompter);
    // The link is renamed aside and deleted as a link: what it led to is untouched.
    EXPECT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(test::snapshot(outside), std::vector<std::string>{"keep.plist = theirs"});
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(extensions / "tone")));
}

TEST_F(PrivilegedStepTest, RemovalThroughTheRunnerDeletesNothingWhereASwappedFolderLeads) {
    ScriptedPrompter prompter;
    ASSERT_EQ(engine.install(engine.check(plainPackage("tone"), Scope::System), prompter).status,
              Outcome::Status::Succeeded);
    std::ofstream(outside / "tone") << "theirs";
    // A file this process cannot delete, not even as root, sends the removal to the runner.
    const Immutable locked(box.root());
    if (!Immutable::set(extensions / "tone" / "index.html", true)) {
        GTEST_SKIP() << "the immutable flag cannot be set here";
    }
    runner.duringRun = [&] { swapForLink(extensions); };
    const Outcome outcome = engine.remove(extensions / "tone");
    EXPECT_EQ(outcome.status, Outcome::Status::Failed) << outcome.message;
    EXPECT_EQ(test::snapshot(outside), std::vector<std::string>{"tone = theirs"});
    EXPECT_EQ(runner.scripts.size(), 2u);
}

TEST_F(PrivilegedStepTest, ARunnerThatFailsAfterEverythingIsInPlaceIsToldAsAWarning) {
    runner.answerWith = [this](const CommandScript& script) {
        RunResult result = runner.PrivilegedRunner::run(script);
        result.exitStatus = 1;
        result.errorOutput = "execution error: the runner lost its terminal (1)";
        return result;
    };
    ScriptedPrompter prompter;
    const Outcome outcome = engine.install(engine.check(plainPackage("tone"), Scope::System), prompter);
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(test::readFile(extensions / "tone" / "index.html"), "tone");
    ASSERT_EQ(outcome.warnings.size(), 1u);
    EXPECT_EQ(warningCodeName(outcome.warnings[0].code), "runner-failed");
    EXPECT_NE(outcome.warnings[0].message.find("the runner lost its terminal"), std::string::npos);

    // When the script did fail, what is on disk is the earlier copy, and it is said so.
    runner.answerWith = [](const CommandScript&) {
        RunResult result;
        result.exitStatus = 1;
        result.errorOutput = "execution error: mv failed (1)";
        return result;
    };
    CheckedPackage again = engine.check(plainPackage("tone"), Scope::System);
    again.setReinstall(true);
    const Outcome failed = engine.install(std::move(again), prompter);
    EXPECT_EQ(failed.status, Outcome::Status::Failed);
    EXPECT_EQ(failed.cause, Cause::CommandFailed);
}

}  // namespace
}  // namespace plugwell
