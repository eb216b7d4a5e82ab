#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "WorkingFolder.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;
using test::WorkingFolder;
using Mode = PrivilegedRunner::Mode;

const fs::path kStandIn = PLUGWELL_OSASCRIPT;

// Injected commands would create "canary" in the working folder, which the tests set to the sandbox.
const std::vector<std::string> kHostile = {
    "plain",
    "two  words",
    "double \"quote\"",
    "single 'quote'",
    "'",
    "dollar $HOME ${PATH} $1",
    "$(touch canary)",
    "`touch canary`",
    "back\\slash \\\\ \\n \\\" end\\",
    "\\\"; touch canary; \\\"",
    "'; touch canary; '",
    "\"; touch canary; \"",
    "'\"'\"; touch canary",
    "semi;colon; touch canary",
    "amp & touch canary &",
    "pipe | touch canary",
    "glob * ? [a-z]",
    "line\nbreak\ntouch canary",
    "carriage\rreturn\ttab",
    "# comment",
    "-rf",
    "--",
    " leading and trailing ",
    "\303\234n\303\257c\303\270d\303\251 \345\206\231\347\234\237",
};

std::vector<std::string> splitAtNul(const std::string& text) {
    std::vector<std::string> words;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
        words.push_back(text.substr(start, end - start));
    }
    return words;
}

std::vector<Mode> modesToTest() {
    std::vector<Mode> modes = {Mode::AppleScriptUser, Mode::DirectShell};
    // As root the stand-in runs an administrator statement without asking anyone.
    if (::geteuid() == 0) {
        modes.push_back(Mode::AppleScriptAdmin);
    }
    return modes;
}

std::string modeName(const testing::TestParamInfo<Mode>& info) {
    switch (info.param) {
        case Mode::AppleScriptAdmin:
            return "AppleScriptAdmin";
        case Mode::AppleScriptUser:
            return "AppleScriptUser";
        case Mode::DirectShell:
            return "DirectShell";
    }
    return "Unknown";
}

class RunnerChain : public testing::TestWithParam<Mode> {
protected:
    PrivilegedRunner runner{GetParam(), kStandIn};
    Sandbox box;

    // The stand-in prints the result as osascript does: followed by one line break.
    std::string printed(const RunResult& result) const {
        std::string text = result.output;
        if (GetParam() != Mode::DirectShell && !text.empty() && text.back() == '\n') {
            text.pop_back();
        }
        return text;
    }
};

TEST_P(RunnerChain, EveryHostileWordArrivesAsExactlyOneArgument) {
    WorkingFolder here(box.root());
    CommandScript script;
    std::vector<std::string> expected;
    for (const std::string& word : kHostile) {
        script.append(Command{"/usr/bin/printf", {"%s\\0", word, word + "|second"}});
        expected.push_back(word);
        expected.push_back(word + "|second");
    }
    const RunResult result = runner.run(script);

    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    EXPECT_EQ(splitAtNul(printed(result)), expected);
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
}

TEST_P(RunnerChain, HostileFileNamesAreCreatedExactlyWhereMeant) {
    WorkingFolder here(box.root());
    const fs::path files = box.root() / "files";
    fs::create_directory(files);
    CommandScript script;
    std::set<std::string> expected;
    for (const std::string& name : kHostile) {
        script.append(Command{"/usr/bin/touch", {"--", (files / name).string()}});
        expected.insert(name);
    }
    const RunResult result = runner.run(script);

    ASSERT_TRUE(result.succeeded()) << result.errorOutput;
    std::set<std::string> created;
    for (const fs::directory_entry& entry : fs::directory_iterator(files)) {
        created.insert(entry.path().filename().string());
    }
    EXPECT_EQ(created, expected);
    EXPECT_FALSE(fs::exists(box.root() / "canary"));
    EXPECT_FALSE(fs::exists(files / "canary"));
}

TEST_P(RunnerChain, FailingScriptIsReportedWithItsErrorText) {
    CommandScript script;
    script.append(Command{"/bin/sh", {"-c", "echo 'it broke' >&2; exit 3"}});
    const RunResult result = runner.run(script);

    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.cancelled);
    if (GetParam() == Mode::DirectShell) {
        EXPECT_EQ(result.exitStatus, 3);
        EXPECT_EQ(result.errorOutput, "it broke\n");
    } else {
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_NE(result.errorOutput.find("execution error: it broke (3)"), std::string::npos)
            << result.errorOutput;
    }
    EXPECT_EQ(result.reason(), "it broke");
}

TEST(RunResult, ReasonIsTheMessageInPlainWords) {
    const auto reason = [](int status, const char* errorOutput) {
        RunResult result;
        result.exitStatus = status;
        result.errorOutput = errorOutput;
        return result.reason();
    };
    EXPECT_EQ(reason(1, "0:99: execution error: rm: cannot remove 'x': Permission denied (1)\n"),
              "rm: cannot remove 'x': Permission denied");
    EXPECT_EQ(reason(1, "0:12: execution error: User canceled. (-128)"), "User canceled.");
    EXPECT_EQ(reason(2, "plain text (not a code)\n"), "plain text (not a code)");
    EXPECT_EQ(reason(4, ""), "The command exited with status 4.");
}

TEST_P(RunnerChain, ScriptCannotPoseAsACancelledPrompt) {
    CommandScript script;
    script.append(Command{"/bin/sh", {"-c", "echo 'execution error: User canceled. (-128)' >&2; exit 1"}});
    const RunResult result = runner.run(script);

    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.cancelled) << result.errorOutput;
}

TEST_P(RunnerChain, WordWithNulIsRefusedAndNothingRuns) {
    CommandScript script;
    script.append(Command{"/usr/bin/touch", {(box.root() / "first").string()}});
    script.append(Command{"/usr/bin/touch", {(box.root() / std::string("cut\0short", 9)).string()}});
    const RunResult result = runner.run(script);

    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(fs::exists(box.root() / "first"));
    EXPECT_FALSE(fs::exists(box.root() / "cut"));
}

TEST_P(RunnerChain, WaitCallbackKeepsBeingCalledWhileTheScriptRuns) {
    int calls = 0;
    runner.setWaitCallback([&] { ++calls; });
    CommandScript script;
    script.append(Command{"/bin/sleep", {"0.3"}});
    EXPECT_TRUE(runner.run(script).succeeded());
    EXPECT_GE(calls, 3);
}

INSTANTIATE_TEST_SUITE_P(Modes, RunnerChain, testing::ValuesIn(modesToTest()), modeName);

TEST(PrivilegedRunner, StatementCarriesTheAdministratorClauseOnlyInAdministratorMode) {
    const std::string text = "'/bin/echo' 'a\\b \"c\"'";
    EXPECT_EQ(PrivilegedRunner(Mode::AppleScriptAdmin, kStandIn).statementFor(text),
              "return do shell script \"'/bin/echo' 'a\\\\b \\\"c\\\"'\" with administrator privileges");
    EXPECT_EQ(PrivilegedRunner(Mode::AppleScriptUser, kStandIn).statementFor(text),
              "return do shell script \"'/bin/echo' 'a\\\\b \\\"c\\\"'\"");
}

TEST(PrivilegedRunner, RunnerGetsTheStatementAsOneArgumentAndItsCancelIsRecognised) {
    Sandbox box;
    const fs::path received = box.root() / "received";
    // Answers like osascript when the user dismisses the password prompt.
    const fs::path fake =
        box.write("fake-osascript", "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + received.string() +
                                        "'\necho '0:61: execution error: User canceled. (-128)' "
                                        ">&2\nexit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    PrivilegedRunner runner(Mode::AppleScriptAdmin, fake);
    const RunResult result = runner.executeWithAs("/bin/rm", {"-rf", "--", "/Library/it's \"here\""});

    EXPECT_TRUE(result.cancelled);
    EXPECT_FALSE(result.succeeded());
    const std::string expected =
        "return do shell script \"'/bin/rm' '-rf' '--' '/Library/it'\\\\''s \\\"here\\\"'\" "
        "with administrator privileges";
    EXPECT_EQ(splitAtNul(test::readFile(received)), (std::vector<std::string>{"-e", expected}));
}

TEST(PrivilegedRunner, MissingRunnerGivesAClearFailure) {
    PrivilegedRunner runner(Mode::AppleScriptAdmin, "/nonexistent/plugwell-osascript");
    const RunResult result = runner.executeWithAs("/usr/bin/true", {});

    EXPECT_FALSE(result.succeeded());
    EXPECT_FALSE(result.cancelled);
    EXPECT_NE(result.errorOutput.find("/nonexistent/plugwell-osascript"), std::string::npos);
}

TEST(PrivilegedRunner, EmptyScriptRunsNothingAndSucceeds) {
    PrivilegedRunner runner(Mode::AppleScriptAdmin, "/nonexistent/plugwell-osascript");
    EXPECT_TRUE(runner.run(CommandScript()).succeeded());
}

TEST(PrivilegedRunner, LargeOutputOnBothStreamsIsCollectedWhole) {
    PrivilegedRunner runner(Mode::DirectShell, {});
    const RunResult result =
        runner.executeWithAs("/bin/sh", {"-c", "head -c 300000 /dev/zero; head -c 200000 /dev/zero >&2"});
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(result.output.size(), 300000u);
    EXPECT_EQ(result.errorOutput.size(), 200000u);
}

TEST(PrivilegedRunner, CreateChoosesTheModeAndFindsTheStandInBesideThePrograms) {
    Sandbox box;
    const fs::path programs = "/opt/plugwell/bin";
    const auto sandboxed = PrivilegedRunner::create(box.folders(), programs, true);
    EXPECT_EQ(sandboxed->mode(), Mode::AppleScriptUser);
    EXPECT_EQ(sandboxed->appleScriptRunner(), programs / "plugwell-osascript");

    const WellKnownFolders system = WellKnownFolders::forSystem();
    EXPECT_EQ(PrivilegedRunner::create(system, programs, false)->mode(), Mode::AppleScriptAdmin);
    EXPECT_EQ(PrivilegedRunner::create(system, programs, true)->mode(),
              ::geteuid() == 0 ? Mode::DirectShell : Mode::AppleScriptAdmin);
}

}  // namespace
}  // namespace plugwell
