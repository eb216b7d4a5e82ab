#include "platform/CommandScript.h"

namespace plugwell {

void CommandScript::append(Command command) {
    m_commands.push_back(std::move(command));
}

void CommandScript::append(const CommandScript& other) {
    m_commands.insert(m_commands.end(), other.m_commands.begin(), other.m_commands.end());
}

std::string CommandScript::toShell() const {
    std::string text;
    for (const Command& command : m_commands) {
        if (!text.empty()) {
            text += "; ";
        }
        text += shellQuote(command.program);
        for (const std::string& argument : command.arguments) {
            text += ' ';
            text += shellQuote(argument);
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
