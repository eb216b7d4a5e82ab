#pragma once

#include <functional>
#include <string>
#include <vector>

namespace plugwell {

// What a finished program left behind.
struct ProcessResult {
    int exitStatus = 0;  // the program's exit status, or 128 + the signal that ended it
    std::string output;
    std::string errorOutput;
};

// Runs `arguments[0]` (a path, never searched for) with `arguments` as its argument vector, no shell
// in between, standard input from /dev/null, and collects both output streams until it ends.
// There is no time-out: the program may be waiting for a password. `whileWaiting` is called about
// every 20 ms meanwhile. Throws std::system_error when the program cannot be started.
ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::function<void()>& whileWaiting = {});

}  // namespace plugwell
