#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ChildProcess.h"

// The Linux stand-in for the AppleScript runner: it understands exactly the statements that
// PrivilegedRunner produces and answers the way osascript does.
namespace plugwell::osascript {

// A statement that is not one of ours, reported with osascript's syntax error code.
class SyntaxError : public std::runtime_error {
public:
    SyntaxError(const std::string& message, std::size_t start, std::size_t end)
        : std::runtime_error(message), m_start(start), m_end(end) {}
    std::size_t start() const { return m_start; }
    std::size_t end() const { return m_end; }

private:
    std::size_t m_start;
    std::size_t m_end;
};

struct Statement {
    std::string script;  // the decoded shell text
    bool administratorPrivileges = false;
};

// return do shell script "<literal>" [with administrator privileges]
Statement parseStatement(std::string_view statement);

// What the stand-in prints and the status it ends with.
struct Report {
    int exitStatus = 0;
    std::string output;
    std::string errorOutput;
};

// The argument vector that runs the script, through pkexec when it must be elevated.
std::vector<std::string> commandFor(const Statement& statement, bool callerIsRoot);
// Whether commandFor went through pkexec for this statement.
bool elevates(const Statement& statement, bool callerIsRoot);

// osascript's answer for a finished script. `elevated` says the script went through pkexec, whose
// own refusal (exit 126 or 127 before the script started) means the authentication failed.
Report reportFinished(const ProcessResult& finished, std::size_t statementLength, bool elevated);
Report reportSyntaxError(const SyntaxError& error);
// Any other failure of the stand-in itself (the shell could not be started, a bad command line).
Report reportFailure(const std::string& message);

}  // namespace plugwell::osascript
