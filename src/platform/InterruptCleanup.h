#pragma once

#include <filesystem>

// Removing the private temporary folders when the process is interrupted (SIGINT, SIGTERM), so
// an install stopped half-way leaves no extracted package behind.
namespace plugwell::interruptCleanup {

// Installs the handlers for SIGINT and SIGTERM. Front ends call it once at start. The handler
// only writes the signal number to a pipe; a thread of ours reads it, removes every registered
// folder with ordinary code, and then ends the process by the same signal.
void install();

// Registers a folder to be removed on interruption; a token for `forget`.
int remember(const std::filesystem::path& folder);
void forget(int token);

}  // namespace plugwell::interruptCleanup
