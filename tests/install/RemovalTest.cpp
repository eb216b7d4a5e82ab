/*
 * Tests deleteFolderTree and removeExtension. deleteFolderTree deletes a whole tree, returns 0
 * when nothing is left to delete, and removes links without following them. When it stops or
 * continues after an error, it returns the first error code. removeExtension accepts only a direct
 * child of an extensions folder. For the shared folder it falls back to a privileged runner,
 * passing the path as one argument; for the user's folder it never uses the runner. Tests that
 * need a folder the user cannot change drop to an unprivileged account through runAs, and skip
 * when the process is not root. Elevation relays the child's scripts over pipes to the root
 * parent, which runs them.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "RecordingRunner.h"
#include "Sandbox.h"
#include "Unprivileged.h"
#include "WorkingFolder.h"
#include "install/Removal.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::manifestXml;
using test::RecordingRunner;
using test::Sandbox;
using test::WorkingFolder;
using Mode = PrivilegedRunner::Mode;
using Status = Outcome::Status;

// The program that the real PrivilegedRunner is handed in these tests, taken from the runner build
// folder.
const fs::path kStandIn = fs::path(PLUGWELL_RUNNER_DIR) / "plugwell-osascript";

// Folders end in "/", everything else is a file holding its own name.
void makeTree(const fs::path& root, const std::vector<std::string>& entries) {
    // The root is created even when the list is empty. Each file holds its own relative name, so
    // "dir/inner.txt" contains "dir/inner.txt", which the link test reads back.
    fs::create_directories(root);
    for (const std::string& entry : entries) {
        if (entry.ends_with('/')) {
            fs::create_directories(root / entry);
        } else {
            fs::create_directories((root / entry).parent_path());
            std::ofstream(root / entry) << entry;
        }
    }
}

// Only direct children are listed. directory_iterator throws if the folder does not exist.
std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

class Removal : public testing::Test {
protected:
    // Every test starts with an existing shared extensions folder. `outside` lies under
    // Users/Shared, away from `ext`, so links can point out of the tree.
    Removal() { fs::create_directories(ext); }
    Sandbox box;
    fs::path ext = box.extensionsFolder();
    fs::path outside = box.root() / "Users" / "Shared" / "outside";
};

// The tree includes a hidden file and an empty subfolder, and all of it goes. A missing folder and
// an empty path both return 0 and count as done.
TEST_F(Removal, DeletesAWholeTreeAndCountsNothingToDeleteAsDone) {
    makeTree(ext / "tone",
             {"CSXS/manifest.xml", "index.html", "js/main.js", "js/lib/x.js", "empty/", ".hidden"});
    EXPECT_EQ(deleteFolderTree(ext / "tone", false), 0);
    EXPECT_FALSE(fs::exists(ext / "tone"));

    fs::create_directory(ext / "empty");
    EXPECT_EQ(deleteFolderTree(ext / "empty", true), 0);
    EXPECT_FALSE(fs::exists(ext / "empty"));

    EXPECT_EQ(deleteFolderTree(ext / "never-there", false), 0);
    EXPECT_EQ(deleteFolderTree(fs::path(), false), 0);
}

TEST_F(Removal, LinksInsideAreDeletedAsLinksAndTheirTargetsStay) {
    makeTree(outside, {"keep.txt", "dir/inner.txt"});
    makeTree(ext / "tone", {"index.html", "sub/"});
    // One link to a file, one to a folder, a nested link to the whole outside tree, and a dangling
    // link. Only the links may go.
    fs::create_symlink(outside / "keep.txt", ext / "tone" / "to-file");
    fs::create_directory_symlink(outside / "dir", ext / "tone" / "to-folder");
    fs::create_directory_symlink(outside, ext / "tone" / "sub" / "to-outside");
    fs::create_symlink(box.root() / "nowhere", ext / "tone" / "dangling");

    EXPECT_EQ(deleteFolderTree(ext / "tone", false), 0);
    // symlink_status would still see the tree if it were left as a dangling link.
    EXPECT_FALSE(fs::exists(fs::symlink_status(ext / "tone")));
    EXPECT_EQ(test::readFile(outside / "keep.txt"), "keep.txt");
    EXPECT_EQ(test::readFile(outside / "dir" / "inner.txt"), "dir/inner.txt");
}

TEST_F(Removal, AnExtensionFolderThatIsALinkIsRemovedAsTheLinkOnly) {
    makeTree(outside, {"CSXS/manifest.xml", "index.html"});
    fs::create_directory_symlink(outside, ext / "linked");
    EXPECT_EQ(deleteFolderTree(ext / "linked", false), 0);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ext / "linked")));
    EXPECT_TRUE(fs::exists(outside / "index.html"));

    // Also when named with a trailing separator, which would otherwise lead through the link.
    fs::create_directory_symlink(outside, ext / "linked");
    // A path ending in an empty component has a trailing separator. removeExtension must still
    // remove only the link and leave the target's two entries.
    EXPECT_EQ(removeExtension(box.folders(), nullptr, ext / "linked" / "").status, Status::Succeeded);
    EXPECT_FALSE(fs::exists(fs::symlink_status(ext / "linked")));
    EXPECT_EQ(namesIn(outside), (std::set<std::string>{"CSXS", "index.html"}));
}

// A tree whose "ro" folder the user may not change: ro/h.txt and ro/deeper cannot be deleted.
void makeLockedTree(const fs::path& folder, const test::Account& account, const fs::path& root) {
    // Setting "ro" to read and execute only, for everyone, stops its owner from deleting entries
    // in it, while its subfolder "deeper" stays writable.
    makeTree(folder, {"a.txt", "b.txt", "sub/c.txt", "ro/h.txt", "ro/deeper/z.txt"});
    test::giveTree(folder, account, root);
    fs::permissions(folder / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                       fs::perms::group_exec | fs::perms::others_read |
                                       fs::perms::others_exec);
}

TEST_F(Removal, StopsAtTheFirstFailureHavingDeletedFilesBeforeFolders) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    const fs::path tone = ext / "tone";
    makeLockedTree(tone, *account, box.root());

    // The deletion runs as the unprivileged account in a child. Its return code comes back as
    // text, and the run's status must be 0.
    const test::ChildRun run =
        test::runAs(*account, [&] { return std::to_string(deleteFolderTree(tone, false)); });

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, std::to_string(EACCES));
    // The files at the top went, while ro/h.txt stayed. Together with the check below, this shows
    // that deletion stops at the first error.
    EXPECT_FALSE(fs::exists(tone / "a.txt"));
    EXPECT_FALSE(fs::exists(tone / "b.txt"));
    EXPECT_TRUE(fs::exists(tone / "ro" / "h.txt"));
    // Inside ro the file failed first, so its subfolder was never touched.
    EXPECT_TRUE(fs::exists(tone / "ro" / "deeper" / "z.txt"));
}

TEST_F(Removal, ContinuingAfterErrorsDeletesEverythingElseAndKeepsTheFirstCode) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    const fs::path tone = ext / "tone";
    makeLockedTree(tone, *account, box.root());

    // With `true`, deletion goes on past errors: only "ro" is left at the top, deeper/z.txt is
    // gone because "deeper" is writable, and "deeper" itself stays because "ro" is locked. The
    // first code, EACCES, is kept.
    const test::ChildRun run =
        test::runAs(*account, [&] { return std::to_string(deleteFolderTree(tone, true)); });

    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.text, std::to_string(EACCES));
    EXPECT_EQ(namesIn(tone), std::set<std::string>{"ro"});
    EXPECT_EQ(namesIn(tone / "ro"), (std::set<std::string>{"deeper", "h.txt"}));
    EXPECT_TRUE(namesIn(tone / "ro" / "deeper").empty());
}

TEST_F(Removal, RemovesTheFolderAndSaysSoOnlyWhenItIsGone) {
    // Removal with no runner, of an existing extension and of a missing one. Both report the same
    // success message.
    box.addExtension("tone", manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[1,2]"}}));
    const Outcome outcomes[] = {removeExtension(box.folders(), nullptr, ext / "tone"),
                                removeExtension(box.folders(), nullptr, ext / "already-gone")};
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.status, Status::Succeeded);
        EXPECT_EQ(outcome.message, "Extension removed successfully");
    }
    EXPECT_FALSE(fs::exists(ext / "tone"));
}

TEST_F(Removal, RefusesAnythingButADirectChildOfTheExtensionsFolder) {
    makeTree(ext / "tone", {"CSXS/manifest.xml", "inner/file"});
    makeTree(box.root() / "Library" / "elsewhere", {"file"});
    // Refused: the empty path; the extensions folder itself under several spellings;
    // grandchildren; a direct child reached through "..", even though it normalises to an allowed
    // path; a folder elsewhere; a relative path; "/"; and the user's extensions folder itself and
    // its grandchildren.
    const std::vector<fs::path> refused = {
        fs::path(),
        ext,
        ext / "",
        ext / ".",
        ext / "..",
        ext / "tone" / "inner",
        ext / "tone" / ".." / "tone",
        ext / ".." / "extensions" / "tone",
        box.root() / "Library" / "elsewhere",
        fs::path("tone"),
        fs::path("/"),
        box.userExtensionsFolder(),
        box.userExtensionsFolder() / "tone" / "inner",
        box.userExtensionsFolder() / ".." / "extensions" / "tone",
    };
    for (const fs::path& folder : refused) {
        const Outcome outcome = removeExtension(box.folders(), nullptr, folder);
        EXPECT_EQ(outcome.status, Status::Failed) << folder;
        EXPECT_FALSE(outcome.message.empty());
    }
    // Nothing was deleted by any refused call.
    EXPECT_TRUE(fs::exists(ext / "tone" / "inner" / "file"));
    EXPECT_TRUE(fs::exists(box.root() / "Library" / "elsewhere" / "file"));
}

// Stands for the operating system's elevation: the unprivileged child hands each script to this
// (root) process, which runs it through the real runner and the stand-in.
class Elevation {
public:
    // The request pipe carries scripts from child to parent, and the reply pipe carries results
    // back. Each side closes the ends it does not use, and sets them to -1 so the destructor
    // closes only what is still open.
    Elevation() {
        if (::pipe(m_request) != 0 || ::pipe(m_reply) != 0) {
            throw std::runtime_error("pipe");
        }
    }
    ~Elevation() {
        for (int fd : {m_request[0], m_request[1], m_reply[0], m_reply[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    Elevation(const Elevation&) = delete;
    Elevation& operator=(const Elevation&) = delete;

    // In the child: hands the script over and waits for what became of it.
    RunResult forward(const CommandScript& script) {
        // Each command becomes its words, "enter" or "run", then the program, then its arguments.
        // Each command is encoded, then the list is encoded again and sent as one frame.
        std::vector<std::string> commands;
        for (const Command& command : script.commands()) {
            std::vector<std::string> words = {command.entersFolder ? "enter" : "run", command.program};
            words.insert(words.end(), command.arguments.begin(), command.arguments.end());
            commands.push_back(encode(words));
        }
        writeFrame(m_request[1], encode(commands));
        const std::vector<std::string> reply = decode(readFrame(m_reply[0]).value_or(""));
        RunResult result;
        // A reply that does not have exactly four fields, including none at all when the parent
        // sent nothing, reads as exit status 1 with a "no answer" error.
        result.exitStatus = reply.size() == 4 ? std::stoi(reply[0]) : 1;
        result.cancelled = reply.size() == 4 && reply[1] == "1";
        result.output = reply.size() == 4 ? reply[2] : "";
        result.errorOutput = reply.size() == 4 ? reply[3] : "no answer from the elevation";
        return result;
    }

    // Runs what the child asks for until it ends.
    void serve(PrivilegedRunner& real) {
        ::close(m_request[1]);
        m_request[1] = -1;
        ::close(m_reply[0]);
        m_reply[0] = -1;
        // The loop ends when readFrame returns nothing, that is, when the child closes its end of
        // the request pipe or exits.
        while (const std::optional<std::string> request = readFrame(m_request[0])) {
            // Each rebuilt script uses AllOrNone, whatever join the child's script had.
            CommandScript script(CommandScript::Join::AllOrNone);
            for (const std::string& encoded : decode(*request)) {
                std::vector<std::string> words = decode(encoded);
                // Words 4 and 5 are the original command's third and fourth arguments, and only
                // these two are passed back to Command::enterFolder; enterFolder supplies the
                // program and the other arguments again.
                if (words.at(0) == "enter") {
                    script.append(Command::enterFolder(words.at(4), words.at(5)));
                } else {
                    script.append(
                        Command{words.at(1), std::vector<std::string>(words.begin() + 2, words.end())});
                }
            }
            // Kept in the parent, so the test can inspect what was run after the child has ended.
            served.push_back(script);
            const RunResult result = real.run(script);
            writeFrame(m_reply[1], encode({std::to_string(result.exitStatus), result.cancelled ? "1" : "0",
                                           result.output, result.errorOutput}));
        }
    }

    std::vector<CommandScript> served;

private:
    // Length-prefixed fields, so any bytes survive the trip, including newlines and ':'. For
    // example, {"rm","-rf"} becomes "2:rm3:-rf".
    static std::string encode(const std::vector<std::string>& fields) {
        std::string text;
        for (const std::string& field : fields) {
            text += std::to_string(field.size()) + ':' + field;
        }
        return text;
    }
    static std::vector<std::string> decode(const std::string& text) {
        std::vector<std::string> fields;
        // The reverse of encode. It expects well-formed text: stoul throws on a missing or
        // non-numeric length.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t colon = text.find(':', at);
            const std::size_t size = std::stoul(text.substr(at, colon - at));
            fields.push_back(text.substr(colon + 1, size));
            at = colon + 1 + size;
        }
        return fields;
    }
    static void writeFrame(int fd, const std::string& payload) {
        // The same length-and-colon prefix around the whole payload. The loop resends after
        // partial writes, and throws on an error or a write of zero bytes.
        const std::string frame = std::to_string(payload.size()) + ':' + payload;
        for (std::size_t written = 0; written < frame.size();) {
            const ssize_t count = ::write(fd, frame.data() + written, frame.size() - written);
            if (count <= 0) {
                throw std::runtime_error("write");
            }
            written += static_cast<std::size_t>(count);
        }
    }
    // Reads the length one byte at a time up to ':', then exactly that many bytes. It returns
    // nothing on end of file before or inside a frame; "0:" gives an empty payload.
    static std::optional<std::string> readFrame(int fd) {
        std::string header;
        char c = 0;
        while (::read(fd, &c, 1) == 1) {
            if (c == ':') {
                std::string payload(std::stoul(header), '\0');
                for (std::size_t got = 0; got < payload.size();) {
                    const ssize_t count = ::read(fd, payload.data() + got, payload.size() - got);
                    if (count <= 0) {
                        return std::nullopt;
                    }
                    got += static_cast<std::size_t>(count);
                }
                return payload;
            }
            header += c;
        }
        return std::nullopt;
    }

    int m_request[2] = {-1, -1};
    int m_reply[2] = {-1, -1};
};

// Status as a number plus the full text, so one string can carry an Outcome back from the child
// process and be compared.
std::string describe(const Outcome& outcome) {
    return std::to_string(static_cast<int>(outcome.status)) + "|" + outcome.fullText();
}

// Names with spaces, quotes, command substitution, backticks, backslashes, shell separators and
// wildcards, a line break, non-ASCII bytes, and a leading dash.
const std::vector<std::string> kHostileNames = {
    "two words",     "it's \"quoted\"",           "$(touch canary)", "`touch canary`",
    "back\\slash\\", "semi; touch canary; & | *", "line\nbreak",     "\303\234n\303\257c\303\270d\303\251",
    "-rf",
};

TEST_F(Removal, FallsBackToTheElevatedRunnerWithThePathAsOneArgument) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    // Decoys a split or expanded path would reach.
    makeTree(ext, {"two/", "words/", "it's/", "back/", "semi/", "line/", "break/", "decoy/"});
    for (const std::string& name : kHostileNames) {
        makeLockedTree(ext / name, *account, box.root());
    }
    const std::set<std::string> before = namesIn(ext);
    WorkingFolder here(box.root());
    PrivilegedRunner real(Mode::AppleScriptAdmin, kStandIn);

    for (const std::string& name : kHostileNames) {
        // A new Elevation for each name, so its pipes and `served` start empty.
        Elevation elevation;
        const test::ChildRun run = test::runAs(
            *account,
            [&] {
                RecordingRunner runner;
                // With no fixed answer set, the recording runner answers each script through
                // answerWith, which forwards it to the parent.
                runner.answer.reset();
                runner.answerWith = [&](const CommandScript& script) { return elevation.forward(script); };
                return describe(removeExtension(box.folders(), &runner, ext / name));
            },
            [&] { elevation.serve(real); });

        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.text, describe(Outcome::success("Extension removed successfully"))) << name;
        // Exactly one script of two commands: enter the extensions folder, then run /bin/rm -rf --
        // ./name. The "--" and the "./" keep the "-rf" name from being read as an option.
        ASSERT_EQ(elevation.served.size(), 1u);
        ASSERT_EQ(elevation.served[0].commands().size(), 2u);
        EXPECT_TRUE(elevation.served[0].commands()[0].entersFolder);
        EXPECT_EQ(elevation.served[0].commands()[0].arguments.at(2), ext.string());
        EXPECT_EQ(elevation.served[0].commands()[1].program, "/bin/rm");
        EXPECT_EQ(elevation.served[0].commands()[1].arguments,
                  (std::vector<std::string>{"-rf", "--", "./" + name}));
        EXPECT_FALSE(fs::exists(ext / name)) << name;
    }
    // Everything but the removed names, decoys included, must still be in the extensions folder.
    std::set<std::string> expected = before;
    for (const std::string& name : kHostileNames) {
        expected.erase(name);
    }
    EXPECT_EQ(namesIn(ext), expected);
    // No name was run as a shell command: command substitution or a separator in a name would have
    // created this file.
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
}

struct FallbackCase {
    const char* name;
    // A factory rather than a runner, so a case can write its own program into the sandbox before
    // the runner is built.
    std::function<std::unique_ptr<PrivilegedRunner>(const Sandbox&)> runner;
    Status status;
    const char* says;  // besides the folder's path
};

TEST_F(Removal, AFallbackThatFailsOrIsCancelledIsReportedSo) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    const std::vector<FallbackCase> cases = {
        {"no runner", [](const Sandbox&) { return nullptr; }, Status::Failed, "Permission denied"},
        // The stand-in with the user's own rights: rm fails just as the direct deletion did.
        {"runner fails",
         [](const Sandbox&) { return std::make_unique<PrivilegedRunner>(Mode::AppleScriptUser, kStandIn); },
         Status::Failed, "Permission denied"},
        {"prompt cancelled",
         [](const Sandbox& box) {
             // A program that prints a user-cancelled error on standard error and exits 1;
             // removeExtension must report this as Cancelled, not Failed.
             const fs::path fake =
                 box.write("fake-osascript",
                           "#!/bin/sh\necho '0:9: execution error: User canceled. (-128)' >&2\n"
                           "exit 1\n");
             fs::permissions(fake, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
             return std::make_unique<PrivilegedRunner>(Mode::AppleScriptAdmin, fake);
         },
         Status::Cancelled, "cancelled"},
    };
    // A name that combines a quote and a command substitution, used for every fallback case.
    const fs::path tone = ext / "it's \"$(touch canary)\"";
    WorkingFolder here(box.root());
    for (const FallbackCase& c : cases) {
        // Rebuilt before each case, because a failed or cancelled removal leaves the tree partly
        // deleted.
        makeLockedTree(tone, *account, box.root());
        std::unique_ptr<PrivilegedRunner> runner = c.runner(box);
        const test::ChildRun run = test::runAs(
            *account, [&] { return describe(removeExtension(box.folders(), runner.get(), tone)); });
        EXPECT_EQ(run.status, 0) << c.name;
        EXPECT_TRUE(run.text.starts_with(std::to_string(static_cast<int>(c.status)) + "|"))
            << c.name << run.text;
        // Every report must quote the folder's path and contain the case's own words.
        EXPECT_NE(run.text.find(tone.string()), std::string::npos) << c.name << run.text;
        EXPECT_NE(run.text.find(c.says), std::string::npos) << c.name << run.text;
        EXPECT_TRUE(fs::exists(tone / "ro" / "h.txt")) << c.name;
    }
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
}

// A runner that must never be used: it fails whatever it is handed, and keeps it.
std::unique_ptr<RecordingRunner> forbiddenRunner() {
    // Exit status 1 with a telling error message; the runner still records each script, so a test
    // can require `scripts` to stay empty.
    auto runner = std::make_unique<RecordingRunner>();
    runner->answer = RunResult{1, {}, "the runner was used", false};
    return runner;
}

TEST_F(Removal, TheUsersOwnExtensionsAreRemovedWithoutTheRunner) {
    // A user-scope extension with extra files, removed with a runner at hand that must not be
    // used.
    const fs::path mine =
        box.addExtension("tone", manifestXml("com.example.tone", "Tone", "1", {}), ExtensionScope::User);
    makeTree(mine, {"js/main.js", "empty/"});
    const std::unique_ptr<RecordingRunner> runner = forbiddenRunner();
    const Outcome outcomes[] = {
        removeExtension(box.folders(), runner.get(), mine),
        removeExtension(box.folders(), runner.get(), box.userExtensionsFolder() / "already-gone")};
    for (const Outcome& outcome : outcomes) {
        EXPECT_EQ(outcome.status, Status::Succeeded) << outcome.message;
    }
    EXPECT_FALSE(fs::exists(mine));
    // Both removals succeeded, and not one script was handed to the runner.
    EXPECT_TRUE(runner->scripts.empty());
}

TEST_F(Removal, AUserFolderThatCannotBeDeletedFailsWithoutAskingForAPassword) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root to drop to an unprivileged user";
    }
    const fs::path tone = box.userExtensionsFolder() / "tone";
    makeLockedTree(tone, *account, box.root());
    // Built here: the child's own account would name another user's folder.
    const WellKnownFolders folders = box.folders();
    const test::ChildRun run = test::runAs(*account, [&] {
        const std::unique_ptr<RecordingRunner> runner = forbiddenRunner();
        const Outcome outcome = removeExtension(folders, runner.get(), tone);
        // The runner lives in the child, so its script count travels back in the text ahead of the
        // outcome; "0|" means the runner was not used.
        return std::to_string(runner->scripts.size()) + "|" + describe(outcome);
    });
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.text.starts_with("0|" + std::to_string(static_cast<int>(Status::Failed)) + "|"))
        << run.text;
    EXPECT_NE(run.text.find(tone.string()), std::string::npos) << run.text;
    EXPECT_NE(run.text.find("Permission denied"), std::string::npos) << run.text;
    EXPECT_TRUE(fs::exists(tone / "ro" / "h.txt"));
}

// The user's extensions folder is made a link to the shared one. Removing "tone" through it must
// be refused with OutsideConfinement, leave the shared extension intact and run no script.
TEST(RemovalOfAUserFolder, IsRefusedWhenTheFolderLinksOutOfTheHomeFolder) {
    Sandbox box;
    const fs::path tone = box.addExtension("tone", manifestXml("com.example.tone", "Tone", "2.1", {}));
    const fs::path user = box.folders().userExtensionsFolder();
    fs::create_directories(user.parent_path());
    fs::create_symlink(box.extensionsFolder(), user);
    RecordingRunner runner;

    const Outcome outcome = removeExtension(box.folders(), &runner, user / "tone");
    EXPECT_EQ(outcome.status, Status::Failed);
    EXPECT_EQ(outcome.cause, Cause::OutsideConfinement);
    EXPECT_NE(outcome.message.find("leads through a link"), std::string::npos) << outcome.message;
    EXPECT_TRUE(fs::exists(tone / "CSXS" / "manifest.xml"));
    EXPECT_TRUE(runner.scripts.empty());
}

}  // namespace
}  // namespace plugwell
