#pragma once

namespace plugwell {

enum class StandardStream { Input, Output, Error };

// Whether the process's standard stream is a terminal (not a pipe or a file).
bool isTerminal(StandardStream stream);

}  // namespace plugwell
