#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliRun.h"
#include "Sandbox.h"
#include "Unprivileged.h"
#include "cli/Cli.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::manifestXml;
using test::Sandbox;

class RemoveCommand : public testing::Test {
protected:
    RemoveCommand() {
        tone = box.addExtension("tone",
                                manifestXml("com.example.tone", "Tone", "2.1", {{"PHXS", "[14.0,99.9]"}}));
        grid = box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1.0", {{"ILST", "[1,2]"}}));
    }

    CliRun remove(const std::string& operand, const std::string& input, bool yes = false) const {
        std::vector<std::string> arguments = {"--root", box.root().string(), "remove", operand};
        if (yes) {
            arguments.push_back("--yes");
        }
        return test::runCli(arguments, input);
    }

    Sandbox box;
    fs::path tone;
    fs::path grid;
};

TEST_F(RemoveCommand, RemovesByBundleIdWithoutAskingWhenTold) {
    const CliRun run = remove("com.example.tone", "", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(grid));
}

TEST_F(RemoveCommand, AsksFirstAndRemovesByFolderNameOnYes) {
    const CliRun run = remove("tone", "y\n");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "Remove Tone for all users (" + tone.string() + ")? [y/N] Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(tone));
}

TEST_F(RemoveCommand, AnythingButYesKeepsTheExtension) {
    for (const char* answer : {"n\n", "", "\n", "yes please\n"}) {
        const CliRun run = remove("com.example.tone", answer);
        EXPECT_EQ(run.status, 3) << answer;
        EXPECT_TRUE(fs::exists(tone / "CSXS" / "manifest.xml"));
    }
}

TEST_F(RemoveCommand, UnknownExtensionsAndPathsRemoveNothing) {
    box.write(fs::relative(box.extensionsFolder(), box.root()) / "notes.txt", "not an extension");
    for (const std::string& operand :
         std::vector<std::string>{"com.example.none", "Tone", ".", "..", "tone/CSXS", "../extensions/tone",
                                  tone.string(), "notes.txt", ""}) {
        const CliRun run = remove(operand, "y\n", true);
        EXPECT_EQ(run.status, 1) << operand;
        EXPECT_TRUE(run.err.starts_with("plugwell-cli: ")) << run.err;
    }
    EXPECT_TRUE(fs::exists(tone / "CSXS" / "manifest.xml"));
    EXPECT_TRUE(fs::exists(box.extensionsFolder() / "notes.txt"));
}

TEST_F(RemoveCommand, ABundleIdInTwoFoldersIsRefusedWithTheFoldersListed) {
    const fs::path copy = box.addExtension("tone-copy", manifestXml("com.example.tone", "Tone", "2.0", {}));
    const CliRun refused = remove("com.example.tone", "", true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("  tone\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("  tone-copy\n"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(copy));

    EXPECT_EQ(remove("tone-copy", "", true).status, 0);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(tone));
}

TEST_F(RemoveCommand, HostileFolderNamesAndLinksRemoveExactlyTheNamedEntry) {
    const std::string hostile = "it's \"$(touch canary)\"; `rm -rf grid` \\ & | *\n\xC3\xA9";
    const fs::path evil = box.addExtension(hostile, manifestXml("com.example.evil", "Evil", "1", {}));
    const fs::path target = box.root() / "Users" / "Shared" / "linked-target";
    fs::create_directories(target / "CSXS");
    fs::copy_file(tone / "CSXS" / "manifest.xml", target / "CSXS" / "manifest.xml");
    fs::create_directory_symlink(target, box.extensionsFolder() / "linked");

    EXPECT_EQ(remove(hostile, "", true).status, 0);
    EXPECT_FALSE(fs::exists(evil));
    EXPECT_EQ(remove("linked", "", true).status, 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.extensionsFolder() / "linked")));
    EXPECT_TRUE(fs::exists(target / "CSXS" / "manifest.xml"));
    EXPECT_TRUE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(grid));
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
}

TEST_F(RemoveCommand, AFolderTheUserMayNotDeleteFailsNamingIt) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    fs::create_directories(tone / "locked");
    std::ofstream(tone / "locked" / "file") << "x";
    test::giveTree(tone, *account, box.root());
    fs::permissions(tone / "locked",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    // With --root the fallback runs through the stand-in with the user's own rights, and fails too.
    const test::ChildRun child = test::runAs(*account, [&] {
        const CliRun run = remove("com.example.tone", "", true);
        return std::to_string(run.status) + "|" + run.err;
    });
    EXPECT_EQ(child.status, 0);
    EXPECT_TRUE(child.text.starts_with("1|plugwell-cli: ")) << child.text;
    EXPECT_NE(child.text.find(tone.string()), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("Permission denied"), std::string::npos) << child.text;
    EXPECT_TRUE(fs::exists(tone / "locked" / "file"));
}

}  // namespace
}  // namespace plugwell
