#include "platform/SharedModule.h"

#include <dlfcn.h>

#include "platform/Executable.h"
#include "platform/Failure.h"

namespace plugwell {
namespace {

std::string loaderText() {
    const char* text = ::dlerror();
    return text != nullptr ? text : std::string();
}

}  // namespace

SharedModule SharedModule::besideProgram(const std::string& fileName, const std::string& what) {
    const std::filesystem::path folder = executableDirectory();
    if (folder.empty())
        throw Failure(Cause::Internal, what + " cannot be started", "the program's own folder is unknown");
    const std::filesystem::path file = folder / fileName;
    // RTLD_LOCAL: the module's libraries stay out of the global scope, so nothing else binds to them.
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        throw Failure(Cause::Internal, what + " cannot be started", loaderText());
    return SharedModule(handle, what);
}

void* SharedModule::symbol(const char* name) const {
    ::dlerror();
    void* address = ::dlsym(m_handle, name);
    if (address == nullptr)
        throw Failure(Cause::Internal, m_what + " cannot be started", loaderText());
    return address;
}

}  // namespace plugwell
