#include "platform/InterruptCleanup.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace plugwell::interruptCleanup {
namespace fs = std::filesystem;

namespace {

int gPipe[2] = {-1, -1};
volatile std::sig_atomic_t gInterrupted = 0;

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<int, fs::path>& registry() {
    static std::map<int, fs::path> folders;
    return folders;
}

extern "C" void onSignal(int signal) {
    const int saved = errno;
    gInterrupted = 1;
    const auto byte = static_cast<unsigned char>(signal);
    // Async-signal-safe: one write; nothing else happens in the handler.
    [[maybe_unused]] const ssize_t written = ::write(gPipe[1], &byte, 1);
    errno = saved;
}

void removeFolder(const fs::path& folder) {
    std::error_code error;
    // Moved aside first: the interrupted work, still running, makes nothing new under the old
    // name (it works with whole paths) while the tree is removed.
    fs::path doomed = folder;
    doomed += ".interrupted";
    fs::rename(folder, doomed, error);
    const fs::path& target = error ? folder : doomed;
    for (auto it = fs::recursive_directory_iterator(target, error); !error && it != fs::end(it);
         it.increment(error)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(target, error);
}

void watch() {
    unsigned char byte = 0;
    while (::read(gPipe[0], &byte, 1) != 1) {
        if (errno != EINTR) {
            return;
        }
    }
    {
        const std::lock_guard lock(registryMutex());
        for (const auto& [token, folder] : registry()) {
            removeFolder(folder);
        }
        registry().clear();
    }
    // End as the signal would have ended us, so that callers see how we ended.
    const int signal = byte;
    std::signal(signal, SIG_DFL);
    ::kill(::getpid(), signal);
    // The signal is blocked on this thread; another thread takes it and the process ends.
}

// The interrupted work may fail on the vanished folder and head for the exit before the removal is
// done; it waits here, and the signal then ends the process as it should.
void waitForCleanup() {
    while (gInterrupted != 0) {
        ::pause();
    }
}

}  // namespace

void install() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (::pipe(gPipe) != 0) {
            return;
        }
        for (const int fd : gPipe) {
            ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        // The watcher never runs the handler itself: it has the signals blocked.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        sigset_t previous;
        ::pthread_sigmask(SIG_BLOCK, &signals, &previous);
        std::thread(watch).detach();
        ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        std::atexit(waitForCleanup);
        struct sigaction action {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (const int signal : {SIGINT, SIGTERM}) {
            ::sigaction(signal, &action, nullptr);
        }
    });
}

int remember(const fs::path& folder) {
    static int next = 0;
    const std::lock_guard lock(registryMutex());
    registry().emplace(++next, folder);
    return next;
}

void forget(int token) {
    const std::lock_guard lock(registryMutex());
    registry().erase(token);
}

}  // namespace plugwell::interruptCleanup
