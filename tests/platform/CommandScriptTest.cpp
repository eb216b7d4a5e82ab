#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>
#include <utility>

#include "platform/CommandScript.h"

namespace plugwell {
namespace {

// Runs the script with the real shell until its output ends: what it printed and its exit status.
std::pair<std::string, int> runInShell(const CommandScript& script) {
    FILE* shell = ::popen(("/bin/sh -c " + shellQuote(script.toShell())).c_str(), "r");
    if (shell == nullptr) {
        return {"", -1};
    }
    std::string output;
    char buffer[256];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, shell)) > 0;) {
        output.append(buffer, got);
    }
    return {output, WEXITSTATUS(::pclose(shell))};
}

namespace fs = std::filesystem;

struct QuoteCase {
    const char* word;
    const char* quoted;
};

constexpr QuoteCase kQuoteCases[] = {
    {"", "''"},
    {"plain", "'plain'"},
    {"two words", "'two words'"},
    {"it's", "'it'\\''s'"},
    {"''", "''\\'''\\'''"},
    {"$(id) `id` \\ \" ; & | *", "'$(id) `id` \\ \" ; & | *'"},
    {"line\nbreak", "'line\nbreak'"},
};

TEST(CommandScript, EveryWordIsSingleQuotedWithQuotesWrittenOutside) {
    for (const QuoteCase& c : kQuoteCases) {
        EXPECT_EQ(shellQuote(c.word), c.quoted) << c.word;
    }
}

TEST(CommandScript, CommandsAreJoinedWithSemicolonsAndEveryWordQuoted) {
    CommandScript script;
    EXPECT_TRUE(script.empty());
    EXPECT_EQ(script.toShell(), "");
    script.append(Command{"/bin/mkdir", {"-p", "/Library/My Folder"}});
    CommandScript more;
    more.append(Command{"/bin/rm", {"-rf", "--", "it's; here"}});
    more.append(Command{"/usr/bin/true", {}});
    script.append(more);

    EXPECT_EQ(script.commands().size(), 3u);
    EXPECT_EQ(
        script.toShell(),
        "'/bin/mkdir' '-p' '/Library/My Folder'; '/bin/rm' '-rf' '--' 'it'\\''s; here'; '/usr/bin/true'");
}

TEST(CommandScript, AllOrNoneGroupsWithAFallbackRenderAndRunAsWritten) {
    CommandScript body(CommandScript::Join::AllOrNone);
    body.append(Command{"/usr/bin/printf", {"a;b "}});
    body.append(Command{"/bin/sh", {"-c", "exit \"$0\"", "3"}});  // fails: the rest is skipped
    body.append(Command{"/usr/bin/printf", {"never "}});
    CommandScript fallback;
    fallback.append(Command{"/usr/bin/printf", {"undo "}});
    fallback.append(Command{"exit", {"1"}});
    CommandScript script;
    script.appendOtherwise(body, fallback);
    script.append(Command{"/usr/bin/printf", {"after"}});

    EXPECT_EQ(script.commands().size(), 6u);
    EXPECT_EQ(
        script.toShell(),
        "{ '/usr/bin/printf' 'a;b ' && '/bin/sh' '-c' 'exit \"$0\"' '3' && '/usr/bin/printf' 'never '; } || "
        "{ '/usr/bin/printf' 'undo '; 'exit' '1'; }; '/usr/bin/printf' 'after'");

    // The real shell: the fallback runs and its exit ends the script.
    const auto [output, status] = runInShell(script);
    EXPECT_EQ(output, "a;b undo ");
    EXPECT_EQ(status, 1);
}

TEST(CommandScript, ABackgroundCommandOutlivesTheScriptAndHoldsNoneOfItsStreams) {
    const fs::path marker = fs::temp_directory_path() / ("plugwell-background-" + std::to_string(::getpid()));
    fs::remove(marker);
    CommandScript group(CommandScript::Join::AllOrNone);
    group.append(Command{"/usr/bin/printf", {"a"}});
    group.appendInBackground(Command{"/bin/sh", {"-c", "sleep 2; echo late; : > \"$0\"", marker.string()}});
    group.append(Command{"/usr/bin/printf", {"b"}});
    CommandScript script;
    script.append(group);
    script.append(Command{"/usr/bin/printf", {"c"}});
    EXPECT_EQ(script.toShell(),
              "{ '/usr/bin/printf' 'a' && { '/bin/sh' '-c' 'sleep 2; echo late; : > \"$0\"' " +
                  shellQuote(marker.string()) +
                  " </dev/null >/dev/null 2>&1 & } && '/usr/bin/printf' 'b'; }; '/usr/bin/printf' 'c'");

    // Whoever reads the script's output reaches its end while the background command still runs,
    // which then finishes on its own.
    const auto [output, status] = runInShell(script);
    const bool ranMeanwhile = fs::exists(marker);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(output, "abc");
    EXPECT_FALSE(ranMeanwhile);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(fs::exists(marker));
    fs::remove(marker);
}

TEST(CommandScript, AppleScriptEscapeDoublesBackslashesAndEscapesDoubleQuotes) {
    EXPECT_EQ(appleScriptEscape(""), "");
    EXPECT_EQ(appleScriptEscape("plain 'text'"), "plain 'text'");
    EXPECT_EQ(appleScriptEscape("a\\b\"c\\\""), "a\\\\b\\\"c\\\\\\\"");
}

}  // namespace
}  // namespace plugwell
