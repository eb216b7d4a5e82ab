#include "platform/ProcessLife.h"

#include <cerrno>
#include <csignal>

#include <unistd.h>

namespace plugwell {

std::int64_t currentProcessId() {
    return ::getpid();
}

bool processIsRunning(std::int64_t id) {
    if (id <= 0 || id != static_cast<pid_t>(id)) {
        return false;
    }
    // Signal 0 only asks whether the process could be signalled.
    return ::kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

}  // namespace plugwell
