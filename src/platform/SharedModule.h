#pragma once

#include <string>

namespace plugwell {

// A shared module of ours, loaded at run time from the folder that holds the running program
// (never from a search path or a folder named by the environment), so that its libraries are
// mapped only by the runs that need them. A module stays loaded for the rest of the process:
// objects it made (shared pointers, thread-local digests) may outlive any one caller.
class SharedModule {
public:
    // Loads `fileName` from beside the program. Raises a Failure (Internal) "<what> cannot be
    // started" with the loader's own text as details when it is missing or cannot be loaded.
    static SharedModule besideProgram(const std::string& fileName, const std::string& what);

    // The address of the symbol `name`; raises the same Failure when the module lacks it.
    void* symbol(const char* name) const;

private:
    SharedModule(void* handle, std::string what) : m_handle(handle), m_what(std::move(what)) {}

    void* m_handle;
    std::string m_what;
};

}  // namespace plugwell
