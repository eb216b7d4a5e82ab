/*
 * Tests the `remove` command, and the scope shown by `list`, through the CLI against a sandbox
 * root. The fixture installs two system-scope extensions, tone and grid. remove() assembles the
 * command with optional --yes and --user and feeds the given text as the prompt answer. The tests
 * cover removal by bundle id or folder name, prompt answers, refusal of unknown names and paths,
 * duplicate bundle ids, hostile names and symlinks, a permission failure as an unprivileged
 * account, user versus system scope, a com.adobe bundle id, lowercase csxs folders, and install
 * backup folders. The exit statuses seen are 0 for removed, 1 for an error, 3 for declined and 4
 * for a confirmation that is needed.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "CliRun.h"
#include "Sandbox.h"
#include "Unprivileged.h"
#include "cli/Cli.h"
#include "platform/ChildProcess.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::manifestXml;
using test::Sandbox;

class RemoveCommand : public testing::Test {
protected:
    RemoveCommand() {
        // Both are added without a scope argument, and the listing checks below report them as
        // "system".
        tone = box.addExtension("tone",
                                manifestXml("com.example.tone", "Tone", "2.1", {{"PHXS", "[14.0,99.9]"}}));
        grid = box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1.0", {{"ILST", "[1,2]"}}));
    }

    CliRun remove(const std::string& operand, const std::string& input, bool yes = false,
                  bool user = false) const {
        // The operand always follows "remove", and the flags come after it.
        std::vector<std::string> arguments = {"--root", box.root().string(), "remove", operand};
        if (yes) {
            arguments.push_back("--yes");
        }
        if (user) {
            arguments.push_back("--user");
        }
        return test::runCli(arguments, input);
    }

    CliRun list(std::vector<std::string> extra = {}) const {
        std::vector<std::string> arguments = {"--root", box.root().string(), "list", "--json"};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return test::runCli(arguments);
    }

    // The JSON text list gives an extension folder and its scope.
    static std::string listed(const fs::path& folder, const char* scope) {
        return "\"path\": \"" + folder.string() + "\", \"scope\": \"" + scope + "\"";
    }

    fs::path addMine(const std::string& folder, const std::string& id) const {
        // Added in user scope, with a PHXS range.
        return box.addExtension(folder, manifestXml(id, "Mine", "1.0", {{"PHXS", "[1,2]"}}),
                                ExtensionScope::User);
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
    // Without --yes the prompt is printed with no newline, so the success message follows it on
    // the same line.
    EXPECT_EQ(run.out,
              "Remove Tone for all users (" + tone.string() + ")? [y/N] Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(tone));
}

TEST_F(RemoveCommand, AnythingButYesKeepsTheExtension) {
    // Only "y" confirms. Empty input, a blank line, "n" and "yes please" all give status 3 and
    // leave the manifest in place.
    for (const char* answer : {"n\n", "", "\n", "yes please\n"}) {
        const CliRun run = remove("com.example.tone", answer);
        EXPECT_EQ(run.status, 3) << answer;
        EXPECT_TRUE(fs::exists(tone / "CSXS" / "manifest.xml"));
    }
}

TEST_F(RemoveCommand, UnknownExtensionsAndPathsRemoveNothing) {
    // notes.txt is a plain file in the extensions folder, so it is a real entry that is not an
    // extension.
    box.write(fs::relative(box.extensionsFolder(), box.root()) / "notes.txt", "not an extension");
    // The operands cover an unknown id, the display name, relative and parent paths, a subfolder,
    // an absolute path, a plain file and the empty string. Even with --yes, each one must fail
    // with status 1 and the prefixed error.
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
    // A second folder with the same bundle id makes the id ambiguous. The error lists both folder
    // names, indented by two spaces, and nothing is removed.
    const fs::path copy = box.addExtension("tone-copy", manifestXml("com.example.tone", "Tone", "2.0", {}));
    const CliRun refused = remove("com.example.tone", "", true);
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("  tone\n"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("  tone-copy\n"), std::string::npos) << refused.err;
    EXPECT_TRUE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(copy));

    // A folder name still picks exactly one of the two.
    EXPECT_EQ(remove("tone-copy", "", true).status, 0);
    EXPECT_FALSE(fs::exists(copy));
    EXPECT_TRUE(fs::exists(tone));
}

TEST_F(RemoveCommand, HostileFolderNamesAndLinksRemoveExactlyTheNamedEntry) {
    // The name holds quotes, command substitution, backticks, a backslash, shell metacharacters, a
    // newline and a non-ASCII byte pair. If any of it reached a shell, "canary" would be created
    // or grid deleted.
    const std::string hostile = "it's \"$(touch canary)\"; `rm -rf grid` \\ & | *\n\xC3\xA9";
    const fs::path evil = box.addExtension(hostile, manifestXml("com.example.evil", "Evil", "1", {}));
    const fs::path target = box.root() / "Users" / "Shared" / "linked-target";
    fs::create_directories(target / "CSXS");
    fs::copy_file(tone / "CSXS" / "manifest.xml", target / "CSXS" / "manifest.xml");
    // "linked" is a symlink to a folder outside the extensions folder, holding a copy of tone's
    // manifest.
    fs::create_directory_symlink(target, box.extensionsFolder() / "linked");

    EXPECT_EQ(remove(hostile, "", true).status, 0);
    EXPECT_FALSE(fs::exists(evil));
    EXPECT_EQ(remove("linked", "", true).status, 0);
    // symlink_status looks at the link itself, so this passes only if the link is gone. The target
    // and its manifest must survive.
    EXPECT_FALSE(fs::exists(fs::symlink_status(box.extensionsFolder() / "linked")));
    EXPECT_TRUE(fs::exists(target / "CSXS" / "manifest.xml"));
    EXPECT_TRUE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(grid));
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
}

TEST_F(RemoveCommand, AFolderTheUserMayNotDeleteFailsNamingIt) {
    // Skips unless the test can switch to an unprivileged account.
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    fs::create_directories(tone / "locked");
    std::ofstream(tone / "locked" / "file") << "x";
    // tone is handed to that account, and write bits are then taken off "locked", so its file
    // cannot be unlinked even by the owner.
    test::giveTree(tone, *account, box.root());
    fs::permissions(tone / "locked",
                    fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    // With --root the fallback runs through the stand-in with the user's own rights, and fails too.
    const test::ChildRun child = test::runAs(*account, [&] {
        // Runs as the account. Status and stderr are packed as "status|err", because only text
        // comes back from the child.
        const CliRun run = remove("com.example.tone", "", true);
        return std::to_string(run.status) + "|" + run.err;
    });
    // Status 0 from the child only means the lambda ran. The CLI's own status is the leading "1"
    // checked next.
    EXPECT_EQ(child.status, 0);
    EXPECT_TRUE(child.text.starts_with("1|plugwell-cli: ")) << child.text;
    EXPECT_NE(child.text.find(tone.string()), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("Permission denied"), std::string::npos) << child.text;
    EXPECT_TRUE(fs::exists(tone / "locked" / "file"));
}

TEST_F(RemoveCommand, TheUsersExtensionsAreListedAndRemovedInTheirScope) {
    // No user folder yet: nothing to remove there, and nothing is made for asking.
    const CliRun missing = remove("com.example.tone", "", true, true);
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("'com.example.tone' is not installed"), std::string::npos) << missing.err;
    // Asking about a missing user folder must not create it.
    EXPECT_FALSE(fs::exists(box.userExtensionsFolder()));
    EXPECT_TRUE(fs::exists(tone));

    const fs::path mine = addMine("swatch", "com.example.swatch");
    const CliRun listing = list();
    // With one extension in each scope, list reports each with its own scope.
    EXPECT_NE(listing.out.find(listed(mine, "user")), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find(listed(tone, "system")), std::string::npos) << listing.out;

    // Only the user's folder holds it, so no --user is needed; by bundle id, then by folder name.
    EXPECT_EQ(remove("com.example.swatch", "", true).status, 0);
    EXPECT_FALSE(fs::exists(mine));
    addMine("swatch", "com.example.swatch");
    // With --user, the prompt says "for you only" instead of "for all users".
    const CliRun byFolder = remove("swatch", "y\n", false, true);
    EXPECT_EQ(byFolder.status, 0) << byFolder.err;
    EXPECT_EQ(byFolder.out,
              "Remove Mine for you only (" + mine.string() + ")? [y/N] Extension removed successfully\n");
    EXPECT_FALSE(fs::exists(mine));

    // --user never reaches the shared folder.
    EXPECT_EQ(remove("com.example.tone", "", true, true).status, 1);
    EXPECT_EQ(remove("tone", "", true, true).status, 1);
    EXPECT_TRUE(fs::exists(tone));
    // Removing the last user extension leaves the user folder itself in place.
    EXPECT_TRUE(fs::exists(box.userExtensionsFolder()));
}

TEST_F(RemoveCommand, ABundleIdInBothScopesIsListedTwiceAndRemoveAsksWhich) {
    // The same bundle id is installed in both scopes, under different folder names.
    const std::string manifest = manifestXml("com.example.tone", "Tone", "2.2", {{"PHXS", "[14.0,99.9]"}});
    const fs::path mine = box.addExtension("Tone Curves", manifest, ExtensionScope::User);
    const CliRun listing = list();
    EXPECT_NE(listing.out.find(listed(tone, "system")), std::string::npos) << listing.out;
    EXPECT_NE(listing.out.find(listed(mine, "user")), std::string::npos) << listing.out;
    const CliRun table = test::runCli({"--root", box.root().string(), "list", "--host", "PHXS"});
    EXPECT_NE(table.out.find("SCOPE"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("system"), std::string::npos) << table.out;
    EXPECT_NE(table.out.find("user"), std::string::npos) << table.out;

    // --yes cannot say which: it needs a confirmation, names both and removes neither.
    const CliRun refused = remove("com.example.tone", "", true);
    // With --yes and no scope flag, status is 4. The message names --system, --user and both
    // paths.
    EXPECT_EQ(refused.status, 4);
    EXPECT_NE(refused.err.find("--system"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(tone.string()), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find(mine.string()), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("--user"), std::string::npos) << refused.err;
    // At the which-scope prompt, only "system" or "user" chooses. Even "y" gives status 3.
    for (const char* answer : {"", "\n", "n\n", "both\n", "y\n"}) {
        EXPECT_EQ(remove("com.example.tone", answer).status, 3) << answer;
    }
    EXPECT_TRUE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(mine));

    const CliRun user = remove("com.example.tone", "user\n");
    EXPECT_EQ(user.status, 0) << user.err;
    EXPECT_NE(user.out.find("Remove which? [system/user/N] "), std::string::npos) << user.out;
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(tone));

    box.addExtension("Tone Curves", manifest, ExtensionScope::User);
    EXPECT_EQ(remove("com.example.tone", "system\n").status, 0);
    EXPECT_FALSE(fs::exists(tone));
    EXPECT_TRUE(fs::exists(mine));

    // tone is re-added in system scope, so both scopes hold the id again. --user with --yes then
    // removes only the user copy, without asking.
    box.addExtension("tone", manifest);
    EXPECT_EQ(remove("com.example.tone", "", true, true).status, 0);
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_TRUE(fs::exists(tone));
}

TEST_F(RemoveCommand, AUserRemovalNeedsNoRunnerBesideTheProgram) {
    // Only the CLI binary is copied here, with no plugwell-osascript beside it.
    const fs::path alone = box.root() / "opt" / "plugwell";
    fs::create_directories(alone);
    fs::copy_file(PLUGWELL_CLI, alone / "plugwell-cli");
    ASSERT_FALSE(fs::exists(alone / "plugwell-osascript"));
    const fs::path mine = addMine("swatch", "com.example.swatch");
    const fs::path other = addMine("grid", "com.example.grid");

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"com.example.swatch", "--user", "--yes"},
          std::vector<std::string>{"com.example.grid", "--user", "--yes"}}) {
        std::vector<std::string> command = {(alone / "plugwell-cli").string(), "--root", box.root().string(),
                                            "remove"};
        command.insert(command.end(), arguments.begin(), arguments.end());
        // runProcess runs the copied binary directly, so only that folder sits beside the program.
        const ProcessResult run = runProcess(command);
        EXPECT_EQ(run.exitStatus, 0) << run.errorOutput;
        EXPECT_EQ(run.output, "Extension removed successfully\n");
    }
    EXPECT_FALSE(fs::exists(mine));
    EXPECT_FALSE(fs::exists(other));
    EXPECT_TRUE(fs::exists(grid));  // the shared one with the same id stays
}

TEST_F(RemoveCommand, VendorExtensionsAreListedWithAllAndCanBeRemoved) {
    // This com.adobe bundle id is hidden from plain `list`, shown with --all, and removable by id.
    const fs::path vendor =
        box.addExtension("PProPanel", manifestXml("com.adobe.PProPanel", "PProPanel", "11", {}));
    EXPECT_EQ(list().out.find("com.adobe.PProPanel"), std::string::npos);
    EXPECT_NE(list({"--all"}).out.find(listed(vendor, "system")), std::string::npos);

    const CliRun run = remove("com.adobe.PProPanel", "", true);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_FALSE(fs::exists(vendor));
}

TEST_F(RemoveCommand, AManifestFolderInLowerCaseIsListedAndRemovable) {
    // The user extension is written by hand with a lowercase csxs folder. Since only the user
    // scope holds this id, removal needs no --user.
    const fs::path lower = box.userExtensionsFolder() / "lower";
    box.write(fs::relative(lower, box.root()) / "csxs" / "manifest.xml",
              manifestXml("com.example.lower", "Lower", "1", {}));
    EXPECT_NE(list().out.find(listed(lower, "user")), std::string::npos);
    EXPECT_EQ(remove("com.example.lower", "", true).status, 0);
    EXPECT_FALSE(fs::exists(lower));
}

TEST_F(RemoveCommand, InstallBackupFoldersAreNeitherListedNorRemovable) {
    const std::string manifest = manifestXml("com.example.tone", "Tone", "2.0", {});
    // Folder names holding ".plugwell-old-" and ".plugwell-new-" are left out of `list --all`.
    // Removing them by folder name fails with status 1.
    const fs::path backup = box.addExtension("tone.plugwell-old-a1b2", manifest);
    const fs::path staging = box.addExtension("tone.plugwell-new-c3d4", manifest, ExtensionScope::User);
    const CliRun listing = list({"--all"});
    EXPECT_EQ(listing.out.find(".plugwell-"), std::string::npos) << listing.out;
    for (const fs::path& folder : {backup, staging}) {
        EXPECT_EQ(remove(folder.filename().string(), "", true).status, 1);
        EXPECT_TRUE(fs::exists(folder));
    }
    // The backup is no second copy of the bundle id: the one extension is removed as usual.
    EXPECT_EQ(remove("com.example.tone", "", true).status, 0);
    EXPECT_FALSE(fs::exists(tone));
}

}  // namespace
}  // namespace plugwell
