#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// One command of a script: a program and its arguments, each later quoted as exactly one word.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
};

// A command script is built as a list of commands, never by pasting paths into shell text;
// the one renderer below is the only place that turns it into text for /bin/sh.
class CommandScript {
public:
    void append(Command command);
    void append(const CommandScript& other);
    bool empty() const { return m_commands.empty(); }
    const std::vector<Command>& commands() const { return m_commands; }

    // Every word single-quoted for /bin/sh, commands joined with ";".
    std::string toShell() const;

private:
    std::vector<Command> m_commands;
};

// 'word' with every ' written as '\''.
std::string shellQuote(std::string_view word);
// The text as the inside of an AppleScript string literal: \ to \\, " to \".
std::string appleScriptEscape(std::string_view text);

}  // namespace plugwell
