/*
 * Tests the osascript-style program at kStandIn on two levels: the functions it is built from,
 * called directly, and the built program, run as a child process. The tests expect parseStatement
 * to accept one form: kPrefix, a string literal, a closing quote and an optional " with
 * administrator privileges". It decodes the literal into the shell script. commandFor and elevates
 * choose between /bin/sh and pkexec. reportFinished and reportSyntaxError turn a finished child or
 * a parse failure into an exit status, output and error output. The number given to reportFinished
 * reappears after "0:" in execution errors, and the program passes its statement's length there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "StandIn.h"
#include "Unprivileged.h"
#include "platform/ChildProcess.h"

namespace plugwell::osascript {
namespace {

// Path of the built program, given to the build as PLUGWELL_OSASCRIPT; standIn() runs it.
const std::string kStandIn = PLUGWELL_OSASCRIPT;
// Every accepted statement starts with exactly this text and ends with the literal's closing
// quote.
const std::string kPrefix = "return do shell script \"";

// literal is the text between the quotes as a statement spells it; script is what parsing must
// decode it to.
struct DecodeCase {
    const char* literal;  // between the quotes
    const char* script;
};

// Rows are C++ source, so escapes count twice. {"a\\\\b", "a\\b"} is the statement text a\\b
// decoding to a\b, and "1\\n2" is 1\n2 in the statement decoding to a real line break. A raw line
// break inside the quotes is kept as it is. Quotes, $ and backticks pass through for the shell to
// see.
const DecodeCase kDecodeCases[] = {
    {"", ""},
    {"echo hi", "echo hi"},
    {"a\\\\b", "a\\b"},
    {"say \\\"hi\\\"", "say \"hi\""},
    {"1\\n2\\r3\\t4", "1\n2\r3\t4"},
    {"raw\nline break", "raw\nline break"},
    {"'single' $x `y`", "'single' $x `y`"},
    {"\\\\\\\"", "\\\""},
    {"\xC3\xBC\xE5\x86\x99", "\xC3\xBC\xE5\x86\x99"},
};

TEST(StandInStatement, DecodesTheStringLiteral) {
    // Each literal is parsed bare and again with the privileges clause, so the clause must change
    // the flag and never the decoded script.
    for (const DecodeCase& c : kDecodeCases) {
        const Statement plain = parseStatement(kPrefix + c.literal + "\"");
        EXPECT_EQ(plain.script, c.script) << c.literal;
        EXPECT_FALSE(plain.administratorPrivileges);

        const Statement admin = parseStatement(kPrefix + c.literal + "\" with administrator privileges");
        EXPECT_EQ(admin.script, c.script) << c.literal;
        EXPECT_TRUE(admin.administratorPrivileges);
    }
}

const char* const kSyntaxErrors[] = {
    "",
    "tell application \"Finder\" to quit",
    "return do shell script echo",
    " return do shell script \"x\"",
    "return do shell script \"unknown \\q escape\"",
    "return do shell script \"unicode \\u0041\"",
    "return do shell script \"no closing quote",
    "return do shell script \"ends in a backslash\\",
    "return do shell script \"x\" & \"y\"",
    "return do shell script \"x\" with administrator privileges ",
    "return do shell script \"x\"\nreturn do shell script \"y\"",
    "return do shell script \"x\" with administrator privileges with administrator privileges",
};

TEST(StandInStatement, AnythingButOurStatementIsASyntaxErrorLikeOsascripts) {
    for (const char* text : kSyntaxErrors) {
        // parseStatement must throw SyntaxError; returning counts as a failure, and any other
        // exception leaves the loop and fails the test.
        try {
            parseStatement(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const SyntaxError& error) {
            const Report report = reportSyntaxError(error);
            EXPECT_EQ(report.exitStatus, 1);
            EXPECT_TRUE(report.output.empty());
            EXPECT_NE(report.errorOutput.find(": syntax error: "), std::string::npos) << report.errorOutput;
            EXPECT_TRUE(report.errorOutput.ends_with(" (-2741)\n")) << report.errorOutput;
        }
    }
}

// On status 0 the script's error output is dropped, and its output loses one trailing line break
// and gains one. "two\n\n" loses one and regains it, "no break" gains one, and empty output
// becomes a lone "\n".
TEST(StandInReport, SuccessPrintsTheOutputLessOneTrailingLineBreak) {
    EXPECT_EQ(reportFinished({0, "hello\n", "ignored"}, 30, false).output, "hello\n");
    EXPECT_EQ(reportFinished({0, "two\n\n", ""}, 30, false).output, "two\n\n");
    EXPECT_EQ(reportFinished({0, "no break", ""}, 30, false).output, "no break\n");
    const Report empty = reportFinished({0, "", ""}, 30, false);
    EXPECT_EQ(empty.output, "\n");
    EXPECT_EQ(empty.errorOutput, "");
    EXPECT_EQ(empty.exitStatus, 0);
}

// A non-zero status gives exit status 1 and no output, even when the script printed some. The
// error text is "0:" and the second argument, then the script's error output without its line
// break, then its status in parentheses. With no error output a fixed sentence takes its place.
TEST(StandInReport, FailureIsAnExecutionErrorWithTheScriptsStatus) {
    const Report withText = reportFinished({3, "partial output", "rm: cannot remove\n"}, 42, false);
    EXPECT_EQ(withText.exitStatus, 1);
    EXPECT_EQ(withText.output, "");
    EXPECT_EQ(withText.errorOutput, "0:42: execution error: rm: cannot remove (3)\n");

    const Report silent = reportFinished({2, "", ""}, 42, false);
    EXPECT_EQ(silent.errorOutput, "0:42: execution error: The command exited with a non-zero status. (2)\n");
}

// The elevated shell writes this line to error output before the script runs, so its presence
// shows the script itself started under pkexec.
const std::string kMarker = "plugwell-osascript: elevated\n";

TEST(StandInReport, RefusedOrDismissedAuthenticationIsUserCanceled) {
    // Without the marker, 126 and 127 from an elevated run mean the script never started. Both are
    // reported as User canceled, whatever pkexec printed.
    for (const int status : {126, 127}) {
        const Report report =
            reportFinished({status, "", "Error executing command as another user\n"}, 9, true);
        EXPECT_EQ(report.exitStatus, 1);
        EXPECT_EQ(report.errorOutput, "0:9: execution error: User canceled. (-128)\n");
    }
}

TEST(StandInReport, ElevatedScriptThatFailsWith127IsNotTakenForACancel) {
    // With the marker present, 127 is the script's own status: the report keeps it and the error
    // text, and drops the marker line.
    const Report notFound = reportFinished({127, "", kMarker + "sh: 1: frobnicate: not found\n"}, 9, true);
    EXPECT_EQ(notFound.errorOutput, "0:9: execution error: sh: 1: frobnicate: not found (127)\n");

    const Report fine = reportFinished({0, "done\n", kMarker}, 9, true);
    EXPECT_EQ(fine.exitStatus, 0);
    EXPECT_EQ(fine.output, "done\n");
}

TEST(StandInCommand, ElevatesOnlyAdministratorStatementsOfOrdinaryUsers) {
    // A true second argument needs no elevation, so the script runs as /bin/sh -c script. Only an
    // administrator statement with false goes through pkexec.
    const Statement user{"echo hi", false};
    const Statement admin{"echo hi", true};
    EXPECT_EQ(commandFor(user, false), (std::vector<std::string>{"/bin/sh", "-c", "echo hi"}));
    EXPECT_EQ(commandFor(admin, true), (std::vector<std::string>{"/bin/sh", "-c", "echo hi"}));
    EXPECT_FALSE(elevates(admin, true));
    EXPECT_TRUE(elevates(admin, false));
    EXPECT_EQ(commandFor(admin, false).front(), "/usr/bin/pkexec");
}

TEST(StandInCommand, ElevatedShellMarksItselfAndRunsTheScriptUnchanged) {
    // The script prints $0, a single-quoted word holding an escaped quote, and $1, each followed
    // by NUL, then writes oops to error output and exits 5.
    const std::string script = "printf '%s\\0' \"$0\" 'it'\\''s' \"$1\"; echo oops >&2; exit 5";
    std::vector<std::string> command = commandFor(Statement{script, true}, false);
    // What pkexec would start, run here without it.
    command.erase(command.begin());
    const ProcessResult finished = runProcess(command);

    EXPECT_EQ(finished.exitStatus, 5);
    // 14 bytes: "/bin/sh" and NUL (8), "it's" and NUL (5), an empty $1 and NUL (1). So $0 is the
    // shell, no extra argument reaches the script, and its quoting survives.
    EXPECT_EQ(finished.output, std::string("/bin/sh\0it's\0\0", 14));
    // Reported as elevated, the marker the shell wrote before oops is removed and status 5 is
    // kept.
    const Report report = reportFinished(finished, 9, true);
    EXPECT_EQ(report.errorOutput, "0:9: execution error: oops (5)\n");
}

// Runs the program at kStandIn with these arguments and returns its status and both outputs.
ProcessResult standIn(const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {kStandIn};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return runProcess(command);
}

TEST(StandInProgram, RunsTheScriptAndAnswersLikeOsascript) {
    // In C++ source \\\\n is \\n in the statement, which decodes to \n for printf's format, and
    // \\\" becomes \" and then a plain quote. The shell runs printf '%s\n' "a b", and "a b\n"
    // comes back with one break removed and one added.
    const ProcessResult ok = standIn({"-e", kPrefix + "printf '%s\\\\n' \\\"a b\\\"\""});
    EXPECT_EQ(ok.exitStatus, 0);
    EXPECT_EQ(ok.output, "a b\n");

    const std::string failing = kPrefix + "echo nope >&2; exit 4\"";
    const ProcessResult failed = standIn({"-e", failing});
    EXPECT_EQ(failed.exitStatus, 1);
    // The number after "0:" is the statement's length in bytes.
    EXPECT_EQ(failed.errorOutput, "0:" + std::to_string(failing.size()) + ": execution error: nope (4)\n");

    // \y in the statement is an unknown escape, so the program reports a syntax error.
    const ProcessResult syntax = standIn({"-e", kPrefix + "x\\y\""});
    EXPECT_EQ(syntax.exitStatus, 1);
    EXPECT_TRUE(syntax.errorOutput.ends_with("(-2741)\n")) << syntax.errorOutput;
}

TEST(StandInProgram, RefusesAnyOtherCommandLine) {
    // Only -e followed by exactly one statement is accepted. No arguments, a script file, a
    // missing statement, a language option or an extra argument each print usage and exit 1.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{},
                                                                       {"script.scpt"},
                                                                       {"-e"},
                                                                       {"-l", "JavaScript", "-e", "1"},
                                                                       {"-e", kPrefix + "x\"", "extra"}}) {
        const ProcessResult result = standIn(arguments);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.output, "");
        EXPECT_NE(result.errorOutput.find("usage:"), std::string::npos);
    }
}

TEST(StandInProgram, AdministratorStatementOfAnOrdinaryUserThatCannotAuthenticateIsCancelled) {
    // nobody() yields an account only where the test can switch to it, and pkexec must be at that
    // path.
    const std::optional<test::Account> account = test::nobody();
    if (!account || !std::filesystem::exists("/usr/bin/pkexec")) {
        GTEST_SKIP() << "needs root (to drop to nobody) and pkexec";
    }
    // No authentication agent answers for nobody, so pkexec refuses.
    const test::ChildRun run = test::runAs(*account, [] {
        const ProcessResult result = standIn({"-e", kPrefix + "id\" with administrator privileges"});
        return std::to_string(result.exitStatus) + "|" + result.output + "|" + result.errorOutput;
    });
    // Status 0 is the child's own and means the lambda finished; the program's answer is checked
    // in the text.
    EXPECT_EQ(run.status, 0);
    EXPECT_TRUE(run.text.starts_with("1||")) << run.text;
    EXPECT_TRUE(run.text.ends_with("execution error: User canceled. (-128)\n")) << run.text;
}

}  // namespace
}  // namespace plugwell::osascript
