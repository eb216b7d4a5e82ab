#include "platform/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

#include "platform/FileDescriptor.h"
#include "platform/SystemError.h"

extern char** environ;

namespace plugwell {

namespace {

constexpr int kWaitStepMilliseconds = 20;

struct Pipe {
    FileDescriptor read;
    FileDescriptor write;
};

// Both ends close on exec, so no other child started meanwhile inherits them.
Pipe makePipe() {
    std::array<int, 2> fds{};
    if (::pipe(fds.data()) != 0) {
        throwSystemError("pipe", errno);
    }
    Pipe pipe{FileDescriptor(fds[0]), FileDescriptor(fds[1])};
    for (const int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return pipe;
}

class SpawnActions {
public:
    SpawnActions() {
        if (const int error = ::posix_spawn_file_actions_init(&m_actions); error != 0) {
            throwSystemError("posix_spawn_file_actions_init", error);
        }
    }
    ~SpawnActions() { ::posix_spawn_file_actions_destroy(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    void check(int error) const {
        if (error != 0) {
            throwSystemError("posix_spawn_file_actions", error);
        }
    }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions{};
};

// A started child is always waited for, also when the caller's callback throws; it is never killed.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        while (!m_reaped && ::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool poll() {
        if (!m_reaped) {
            pid_t done = 0;
            do {
                done = ::waitpid(m_pid, &m_status, WNOHANG);
            } while (done < 0 && errno == EINTR);
            m_reaped = done == m_pid || done < 0;
        }
        return m_reaped;
    }
    int exitStatus() const {
        if (WIFEXITED(m_status)) {
            return WEXITSTATUS(m_status);
        }
        if (WIFSIGNALED(m_status)) {
            return 128 + WTERMSIG(m_status);
        }
        return 255;
    }

private:
    pid_t m_pid;
    int m_status = 0;
    bool m_reaped = false;
};

// Reads what is there now, and closes the pipe once the writer has closed its end.
void drain(FileDescriptor& fd, std::string& into) {
    std::array<char, 65536> buffer{};
    for (;;) {
        const ssize_t count = ::read(fd.get(), buffer.data(), buffer.size());
        if (count > 0) {
            into.append(buffer.data(), static_cast<std::size_t>(count));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        }
        fd.reset();
        return;
    }
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& arguments,
                         const std::function<void()>& whileWaiting) {
    if (arguments.empty()) {
        throw std::invalid_argument("runProcess needs a program");
    }
    Pipe out = makePipe();
    Pipe err = makePipe();

    SpawnActions actions;
    actions.check(::posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0));
    actions.check(::posix_spawn_file_actions_adddup2(actions.get(), out.write.get(), STDOUT_FILENO));
    actions.check(::posix_spawn_file_actions_adddup2(actions.get(), err.write.get(), STDERR_FILENO));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int error =
            ::posix_spawn(&pid, arguments.front().c_str(), actions.get(), nullptr, argv.data(), environ);
        error != 0) {
        throwSystemError("cannot start " + arguments.front(), error);
    }
    Child child(pid);
    out.write.reset();
    err.write.reset();

    ProcessResult result;
    for (;;) {
        std::array<pollfd, 2> fds{};
        nfds_t count = 0;
        for (const FileDescriptor* fd : {&out.read, &err.read}) {
            if (fd->valid()) {
                fds[count++] = pollfd{fd->get(), POLLIN, 0};
            }
        }
        if (::poll(count > 0 ? fds.data() : nullptr, count, kWaitStepMilliseconds) < 0 && errno != EINTR) {
            throwSystemError("poll", errno);
        }
        // Checked before reading: whatever the child wrote before it ended is in the pipes by now.
        const bool ended = child.poll();
        if (out.read.valid()) {
            drain(out.read, result.output);
        }
        if (err.read.valid()) {
            drain(err.read, result.errorOutput);
        }
        // A background process of the script may hold the pipes open; it is not waited for.
        if (ended) {
            break;
        }
        if (whileWaiting) {
            whileWaiting();
        }
    }
    result.exitStatus = child.exitStatus();
    return result;
}

}  // namespace plugwell
