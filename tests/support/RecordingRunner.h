#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "platform/CommandScript.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell::test {

// The one runner of the tests: keeps every script it is handed, then either runs it for real
// through the runner stand-in (with the user's own rights, as under a sandbox root) or answers as
// the test tells it, running nothing.
class RecordingRunner : public PrivilegedRunner {
public:
    // Runs nothing: every script gets `answer`, a success until the test sets another.
    RecordingRunner();
    // Runs every script through the stand-in in `runnerDir` unless `answer` or `answerWith` is set.
    explicit RecordingRunner(const std::filesystem::path& runnerDir);

    RunResult run(const CommandScript& script) override;

    std::vector<CommandScript> scripts;  // every script handed over, in order
    std::function<void()> duringRun;     // called before each script runs or is answered
    std::function<void()> afterRun;      // called after each script ran or was answered
    std::optional<RunResult> answer;     // given instead of running the script
    // Given instead of running the script, worked out from it; `answer` comes first.
    std::function<RunResult(const CommandScript&)> answerWith;
};

}  // namespace plugwell::test
