#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// One command of a script: a program and its arguments, each later quoted as exactly one word.
struct Command {
    std::string program;
    std::vector<std::string> arguments;
    bool entersFolder = false;  // made by enterFolder() only

    // Makes `folder` the working folder, and fails unless it is then `physical` as the disk
    // reports it: `cd -P -- 'folder' && test "$(pwd -P)" = 'physical'`. Later commands act on
    // `./name` there, so a folder swapped for a link after it was checked leads nowhere: the
    // working folder is the folder itself, not a path that is looked up again. Only for lists
    // that stop at the first failure.
    static Command enterFolder(std::string folder, std::string physical);
};

// A command script is built as a list of commands, never by pasting paths into shell text;
// the one renderer below is the only place that turns it into text for /bin/sh.
// A list runs its members one after another (";") or stops at the first that fails ("&&");
// a member may itself be a list (in braces), or a list with a fallback run when it fails.
class CommandScript {
public:
    enum class Join { Sequence, AllOrNone };

    explicit CommandScript(Join join = Join::Sequence) : m_join(join) {}

    void append(Command command);
    // The other script's members, spliced in when it joins like this one, else as one group.
    void append(const CommandScript& other);
    // `{ body; } || { fallback; }`: the fallback runs only when the body fails.
    void appendOtherwise(CommandScript body, CommandScript fallback);
    // `{ command </dev/null >/dev/null 2>&1 & }`: started, not waited for, and holding none of the
    // script's streams, so that neither the script nor whoever reads its output waits for it.
    // Counts as succeeded once started.
    void appendInBackground(Command command);

    bool empty() const { return m_members.empty(); }
    Join join() const { return m_join; }
    // Every command of the script, groups included, in the order written.
    const std::vector<Command>& commands() const { return m_all; }

    // Every word single-quoted for /bin/sh; members joined with "; " or " && ".
    std::string toShell() const;

private:
    struct Member {
        Command command;
        std::vector<CommandScript> groups;  // empty: the command; one: a group; two: body and fallback
        bool background = false;
    };
    std::vector<Member> m_members;
    std::vector<Command> m_all;
    Join m_join;
};

// 'word' with every ' written as '\''.
std::string shellQuote(std::string_view word);
// The text as the inside of an AppleScript string literal: \ to \\, " to \".
std::string appleScriptEscape(std::string_view text);

}  // namespace plugwell
