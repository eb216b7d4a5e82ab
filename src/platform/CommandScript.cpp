#include "platform/CommandScript.h"

namespace plugwell {

Command Command::enterFolder(std::string folder, std::string physical) {
    Command command{"cd", {"-P", "--", std::move(folder), std::move(physical)}};
    command.entersFolder = true;
    return command;
}

void CommandScript::append(Command command) {
    m_all.push_back(command);
    m_members.push_back(Member{std::move(command), {}, false});
}

void CommandScript::append(const CommandScript& other) {
    if (other.empty()) {
        return;
    }
    m_all.insert(m_all.end(), other.m_all.begin(), other.m_all.end());
    if (other.m_join == m_join || other.m_members.size() == 1) {
        m_members.insert(m_members.end(), other.m_members.begin(), other.m_members.end());
    } else {
        m_members.push_back(Member{{}, {other}, false});
    }
}

void CommandScript::appendOtherwise(CommandScript body, CommandScript fallback) {
    m_all.insert(m_all.end(), body.m_all.begin(), body.m_all.end());
    m_all.insert(m_all.end(), fallback.m_all.begin(), fallback.m_all.end());
    m_members.push_back(Member{{}, {std::move(body), std::move(fallback)}, false});
}

void CommandScript::appendInBackground(Command command) {
    m_all.push_back(command);
    m_members.push_back(Member{std::move(command), {}, true});
}

std::string CommandScript::toShell() const {
    const char* separator = m_join == Join::Sequence ? "; " : " && ";
    std::string text;
    for (const Member& member : m_members) {
        if (!text.empty()) {
            text += separator;
        }
        if (member.groups.empty() && member.command.entersFolder) {
            const std::vector<std::string>& words = member.command.arguments;
            // Shell text of the script's own (here and for a background command): fixed, with no outside word
            // in it.
            text +=
                "cd -P -- " + shellQuote(words.at(2)) + " && test \"$(pwd -P)\" = " + shellQuote(words.at(3));
        } else if (member.groups.empty()) {
            text += member.background ? "{ " : "";
            text += shellQuote(member.command.program);
            for (const std::string& argument : member.command.arguments) {
                text += ' ';
                text += shellQuote(argument);
            }
            text += member.background ? " </dev/null >/dev/null 2>&1 & }" : "";
        } else if (member.groups.size() == 1) {
            text += "{ " + member.groups[0].toShell() + "; }";
        } else {
            text += "{ " + member.groups[0].toShell() + "; } || { " + member.groups[1].toShell() + "; }";
        }
    }
    return text;
}

std::string shellQuote(std::string_view word) {
    std::string quoted;
    quoted.reserve(word.size() + 2);
    quoted += '\'';
    for (const char c : word) {
        if (c == '\'') {
            quoted += "'\\''";
        } else {
            quoted += c;
        }
    }
    quoted += '\'';
    return quoted;
}

std::string appleScriptEscape(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
        }
        escaped += c;
    }
    return escaped;
}

}  // namespace plugwell
