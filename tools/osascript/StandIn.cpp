#include "StandIn.h"

namespace plugwell::osascript {

namespace {

constexpr std::string_view kPrefix = "return do shell script ";
constexpr std::string_view kAdministratorClause = " with administrator privileges";
constexpr int kSyntaxErrorCode = -2741;
constexpr int kUserCanceledCode = -128;

// Printed by the elevated shell before anything else, so that pkexec's own refusal (126, 127)
// cannot be mistaken for a script that ended with one of those statuses, and the other way round.
constexpr std::string_view kElevatedMarker = "plugwell-osascript: elevated";

std::string trimTrailingNewlines(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

std::string quoted(std::string_view text) {
    return "\xE2\x80\x9C" + std::string(text) + "\xE2\x80\x9D";
}

// Removes the marker line; true when it was there.
bool takeMarker(std::string& errorOutput) {
    const std::string line = std::string(kElevatedMarker) + "\n";
    const std::size_t at = errorOutput.find(line);
    if (at == std::string::npos) {
        return false;
    }
    errorOutput.erase(at, line.size());
    return true;
}

Report executionError(std::size_t statementLength, const std::string& message, int code) {
    Report report;
    report.exitStatus = 1;
    report.errorOutput = "0:" + std::to_string(statementLength) + ": execution error: " + message + " (" +
                         std::to_string(code) + ")\n";
    return report;
}

}  // namespace

Statement parseStatement(std::string_view statement) {
    if (!statement.starts_with(kPrefix) || statement.size() == kPrefix.size() ||
        statement[kPrefix.size()] != '"') {
        throw SyntaxError(
            "Expected " + quoted("return do shell script \"...\"") + " but found something else.", 0,
            statement.size());
    }
    Statement result;
    std::size_t i = kPrefix.size() + 1;
    bool closed = false;
    while (i < statement.size()) {
        const char c = statement[i];
        if (c == '"') {
            closed = true;
            ++i;
            break;
        }
        if (c != '\\') {
            result.script += c;
            ++i;
            continue;
        }
        if (i + 1 >= statement.size()) {
            break;
        }
        switch (statement[i + 1]) {
            case '\\':
                result.script += '\\';
                break;
            case '"':
                result.script += '"';
                break;
            case 'n':
                result.script += '\n';
                break;
            case 'r':
                result.script += '\r';
                break;
            case 't':
                result.script += '\t';
                break;
            default:
                throw SyntaxError(
                    "Unknown escape sequence " + quoted(statement.substr(i, 2)) + " in a string.", i, i + 2);
        }
        i += 2;
    }
    if (!closed) {
        throw SyntaxError("Expected " + quoted("\"") + " but found end of script.", statement.size(),
                          statement.size());
    }
    const std::string_view rest = statement.substr(i);
    if (rest == kAdministratorClause) {
        result.administratorPrivileges = true;
    } else if (!rest.empty()) {
        throw SyntaxError("Expected end of line but found " + quoted(rest) + ".", i, statement.size());
    }
    return result;
}

bool elevates(const Statement& statement, bool callerIsRoot) {
    return statement.administratorPrivileges && !callerIsRoot;
}

std::vector<std::string> commandFor(const Statement& statement, bool callerIsRoot) {
    if (!elevates(statement, callerIsRoot)) {
        return {"/bin/sh", "-c", statement.script};
    }
    // The script travels as the inner shell's $1, never pasted into the outer shell's text.
    return {"/usr/bin/pkexec",
            "/bin/sh",
            "-c",
            "printf '%s\\n' '" + std::string(kElevatedMarker) + "' >&2; exec /bin/sh -c \"$1\"",
            "sh",
            statement.script};
}

Report reportFinished(const ProcessResult& finished, std::size_t statementLength, bool elevated) {
    std::string errorOutput = finished.errorOutput;
    if (elevated && !takeMarker(errorOutput)) {
        if (finished.exitStatus == 126 || finished.exitStatus == 127) {
            return executionError(statementLength, "User canceled.", kUserCanceledCode);
        }
    }
    if (finished.exitStatus != 0) {
        std::string message = trimTrailingNewlines(errorOutput);
        if (message.empty()) {
            message = "The command exited with a non-zero status.";
        }
        return executionError(statementLength, message, finished.exitStatus);
    }
    Report report;
    // osascript prints the result: the script's output less its trailing line break.
    std::string output = finished.output;
    if (!output.empty() && output.back() == '\n') {
        output.pop_back();
    }
    report.output = output + "\n";
    return report;
}

Report reportSyntaxError(const SyntaxError& error) {
    Report report;
    report.exitStatus = 1;
    report.errorOutput = std::to_string(error.start()) + ":" + std::to_string(error.end()) +
                         ": syntax error: " + error.what() + " (" + std::to_string(kSyntaxErrorCode) + ")\n";
    return report;
}

Report reportFailure(const std::string& message) {
    Report report;
    report.exitStatus = 1;
    report.errorOutput = "plugwell-osascript: " + message + "\n";
    return report;
}

}  // namespace plugwell::osascript
