#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/CommandScript.h"

namespace plugwell {

struct WellKnownFolders;

// What became of a script: callers look at it instead of assuming success.
struct RunResult {
    int exitStatus = 0;
    std::string output;       // what the script printed
    std::string errorOutput;  // the runner's diagnostics, e.g. "execution error: ... (N)"
    bool cancelled = false;   // the administrator authentication was refused or cancelled

    bool succeeded() const { return exitStatus == 0 && !cancelled; }
    // Why the script failed, in plain words: the runner's message without osascript's
    // position prefix and error number, or the exit status when there is no message.
    std::string reason() const;
};

// Runs command scripts with administrator rights through the AppleScript runner
// (osascript on a Mac, our stand-in elsewhere), or straight through /bin/sh when already root.
class PrivilegedRunner {
public:
    enum class Mode {
        AppleScriptAdmin,  // do shell script ... with administrator privileges
        AppleScriptUser,   // do shell script ... (sandbox roots: the user's own rights)
        DirectShell,       // /bin/sh -c, for a caller that already runs as root
    };

    PrivilegedRunner(Mode mode, std::filesystem::path appleScriptRunner);
    virtual ~PrivilegedRunner() = default;

    // The one place that decides how scripts run: the folders tell whether a sandbox root is
    // in use, `executableDir` is where the stand-in runner is looked for on Linux, and
    // `directWhenRoot` lets the CLI skip the AppleScript layer when it already runs as root.
    static std::unique_ptr<PrivilegedRunner> create(const WellKnownFolders& folders,
                                                    const std::filesystem::path& executableDir,
                                                    bool directWhenRoot);

    // Form 1: the rendered script.
    virtual RunResult run(const CommandScript& script);
    // Form 2: one program with its arguments, each quoted as one word.
    RunResult executeWithAs(const std::string& program, const std::vector<std::string>& arguments);

    // Called now and then while the runner waits, so a GUI can keep drawing (never to kill it).
    void setWaitCallback(std::function<void()> callback) { m_waitCallback = std::move(callback); }

    Mode mode() const { return m_mode; }
    const std::filesystem::path& appleScriptRunner() const { return m_appleScriptRunner; }

    // The AppleScript statement for a rendered shell text (exposed for tests).
    std::string statementFor(const std::string& shellText) const;

protected:
    std::function<void()> m_waitCallback;

private:
    Mode m_mode;
    std::filesystem::path m_appleScriptRunner;
};

}  // namespace plugwell
