#include "platform/DetachedRemoval.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/FileDescriptor.h"

extern char** environ;

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Highest descriptor a fallback closes one by one where the system cannot close a range.
constexpr long kMostDescriptors = 65536;

bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Runs in the grandchild, between fork and exec: only calls that are safe there.
[[noreturn]] void becomeRemover(int folder, int devNull, long descriptors, char* const* argv) {
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::fchdir(folder) != 0) {
        ::_exit(126);
    }
    for (int fd = 0; fd <= 2; ++fd) {
        if (::dup2(devNull, fd) < 0) {
            ::_exit(126);
        }
    }
#ifdef __linux__
    if (::close_range(3, ~0U, 0) != 0)
#endif
    {
        for (long fd = 3; fd < descriptors; ++fd) {
            ::close(static_cast<int>(fd));
        }
    }
    ::execve(argv[0], argv, environ);
    ::_exit(127);
}

}  // namespace

bool removeDetached(const fs::path& folder, const std::vector<std::string>& names) {
    if (names.empty()) {
        return true;
    }
    if (!std::all_of(names.begin(), names.end(), plainName)) {
        return false;
    }
    const FileDescriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const FileDescriptor devNull(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!held.valid() || !devNull.valid()) {
        return false;
    }
    // Everything the child needs is made before the fork: after it, this process may hold locks
    // of other threads that the child would wait on for ever.
    std::vector<std::string> words = {"/bin/rm", "-rf", "--"};
    for (const std::string& name : names) {
        words.push_back("./" + name);
    }
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    const long limit = ::sysconf(_SC_OPEN_MAX);
    const long descriptors = limit > 0 ? std::min(limit, kMostDescriptors) : 1024;

    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        // A session of its own: no terminal's interrupt or hang-up reaches the remover, and the
        // middle process ends at once so that it is reaped here and the remover has no parent
        // that waits for it.
        ::setsid();
        const pid_t remover = ::fork();
        if (remover == 0) {
            becomeRemover(held.get(), devNull.get(), descriptors, argv.data());
        }
        ::_exit(remover < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace plugwell
