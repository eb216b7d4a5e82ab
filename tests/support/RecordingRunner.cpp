#include "RecordingRunner.h"

namespace plugwell::test {

RecordingRunner::RecordingRunner() : PrivilegedRunner(Mode::AppleScriptUser, {}), answer(RunResult{}) {}

RecordingRunner::RecordingRunner(const std::filesystem::path& runnerDir)
    : PrivilegedRunner(Mode::AppleScriptUser, runnerDir / "plugwell-osascript") {}

RunResult RecordingRunner::run(const CommandScript& script) {
    scripts.push_back(script);
    if (duringRun) {
        duringRun();
    }
    const RunResult result = answer       ? *answer
                             : answerWith ? answerWith(script)
                                          : PrivilegedRunner::run(script);
    if (afterRun) {
        afterRun();
    }
    return result;
}

}  // namespace plugwell::test
