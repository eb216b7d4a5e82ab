#include "platform/PrivilegedRunner.h"

#include <unistd.h>

#include <system_error>

#include "platform/ChildProcess.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// osascript reports a refused or cancelled authentication as "... execution error: ... (-128)".
bool reportsCancel(const std::string& errorOutput) {
    std::size_t start = 0;
    while (start < errorOutput.size()) {
        std::size_t end = errorOutput.find('\n', start);
        if (end == std::string::npos) {
            end = errorOutput.size();
        }
        std::string_view line(errorOutput.data() + start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) {
            line.remove_suffix(1);
        }
        if (line.find("execution error:") != std::string_view::npos && line.ends_with("(-128)")) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

RunResult startFailure(const fs::path& program, const std::string& reason) {
    RunResult result;
    result.exitStatus = 127;
    result.errorOutput = "The command runner \"" + program.string() + "\" could not be started: " + reason;
    return result;
}

}  // namespace

std::string RunResult::reason() const {
    std::string text = errorOutput;
    constexpr std::string_view kMarker = "execution error: ";
    if (const std::size_t at = text.find(kMarker); at != std::string::npos) {
        text.erase(0, at + kMarker.size());
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    // "... (N)": the error number adds nothing for a reader.
    if (const std::size_t open = text.rfind(" (");
        open != std::string::npos && text.back() == ')' &&
        text.find_first_not_of("-0123456789", open + 2) == text.size() - 1) {
        text.erase(open);
    }
    if (text.empty()) {
        text = "The command exited with status " + std::to_string(exitStatus) + ".";
    }
    return text;
}

PrivilegedRunner::PrivilegedRunner(Mode mode, fs::path appleScriptRunner)
    : m_mode(mode), m_appleScriptRunner(std::move(appleScriptRunner)) {}

std::unique_ptr<PrivilegedRunner> PrivilegedRunner::create(const WellKnownFolders& folders,
                                                           const fs::path& executableDir,
                                                           bool directWhenRoot) {
#if defined(__APPLE__)
    (void)executableDir;
    fs::path runner = "/usr/bin/osascript";
#else
    fs::path runner = executableDir / "plugwell-osascript";
#endif
    Mode mode = Mode::AppleScriptAdmin;
    if (folders.sandboxed) {
        mode = Mode::AppleScriptUser;
    } else if (directWhenRoot && ::geteuid() == 0) {
        mode = Mode::DirectShell;
    }
    return std::make_unique<PrivilegedRunner>(mode, std::move(runner));
}

std::string PrivilegedRunner::statementFor(const std::string& shellText) const {
    std::string statement = "return do shell script \"" + appleScriptEscape(shellText) + "\"";
    if (m_mode == Mode::AppleScriptAdmin) {
        statement += " with administrator privileges";
    }
    return statement;
}

RunResult PrivilegedRunner::run(const CommandScript& script) {
    // Nothing to do needs no password prompt.
    if (script.empty()) {
        return {};
    }
    const std::string text = script.toShell();
    // Argument vectors end at a NUL byte, which would cut the script short in the middle of a word.
    if (text.find('\0') != std::string::npos) {
        RunResult refused;
        refused.exitStatus = 1;
        refused.errorOutput = "The command script holds a NUL character and was not run.";
        return refused;
    }

    std::vector<std::string> arguments;
    if (m_mode == Mode::DirectShell) {
        arguments = {"/bin/sh", "-c", text};
    } else {
        std::error_code error;
        if (!fs::is_regular_file(m_appleScriptRunner, error)) {
            return startFailure(m_appleScriptRunner, "the program does not exist");
        }
        arguments = {m_appleScriptRunner.string(), "-e", statementFor(text)};
    }

    ProcessResult finished;
    try {
        finished = runProcess(arguments, m_waitCallback);
    } catch (const std::system_error& error) {
        return startFailure(arguments.front(), error.code().message());
    }
    RunResult result;
    result.exitStatus = finished.exitStatus;
    result.output = std::move(finished.output);
    result.errorOutput = std::move(finished.errorOutput);
    result.cancelled =
        m_mode != Mode::DirectShell && result.exitStatus != 0 && reportsCancel(result.errorOutput);
    return result;
}

RunResult PrivilegedRunner::executeWithAs(const std::string& program,
                                          const std::vector<std::string>& arguments) {
    CommandScript script;
    script.append(Command{program, arguments});
    return run(script);
}

}  // namespace plugwell
