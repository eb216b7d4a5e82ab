#include <gtest/gtest.h>

#include "platform/CommandScript.h"

namespace plugwell {
namespace {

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

TEST(CommandScript, AppleScriptEscapeDoublesBackslashesAndEscapesDoubleQuotes) {
    EXPECT_EQ(appleScriptEscape(""), "");
    EXPECT_EQ(appleScriptEscape("plain 'text'"), "plain 'text'");
    EXPECT_EQ(appleScriptEscape("a\\b\"c\\\""), "a\\\\b\\\"c\\\\\\\"");
}

}  // namespace
}  // namespace plugwell
