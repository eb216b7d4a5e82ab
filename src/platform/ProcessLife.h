#pragma once

#include <cstdint>

namespace plugwell {

// This process's id.
std::int64_t currentProcessId();

// Whether a process with this id runs now. A process of another user counts as running: it
// cannot be asked, and taking it for gone could undo work it is doing.
bool processIsRunning(std::int64_t id);

}  // namespace plugwell
