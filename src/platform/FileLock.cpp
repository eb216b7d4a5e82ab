#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "platform/SystemError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

bool presentHere(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// Whether the path still names the open file: a holder that let go took it away.
bool stillNamed(int fd, const fs::path& file) {
    struct stat open {};
    struct stat named {};
    return ::fstat(fd, &open) == 0 && ::lstat(file.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    const bool root = ::geteuid() == 0;
    for (;;) {
        std::vector<fs::path> missing;
        for (fs::path folder = file.parent_path(); folder.has_relative_path() && !presentHere(folder);
             folder = folder.parent_path()) {
            missing.insert(missing.begin(), folder);
        }
        struct stat holder {};
        const fs::path holding = missing.empty() ? file.parent_path() : missing.front().parent_path();
        if (::stat(holding.c_str(), &holder) != 0) {
            throwSystemError("The lock folder cannot be read", holding, errno);
        }
        std::vector<fs::path> made;
        for (const fs::path& folder : missing) {
            if (::mkdir(folder.c_str(), 0755) != 0) {
                if (errno == EEXIST) {
                    continue;
                }
                throwSystemError("The lock folder cannot be made", folder, errno);
            }
            made.push_back(folder);
            if (root && ::lchown(folder.c_str(), holder.st_uid, holder.st_gid) != 0) {
                throwSystemError("The lock folder cannot be given its owner", folder, errno);
            }
        }
        int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && errno == EACCES) {
            // Another user's lock file: a lock needs no right to write it.
            fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        }
        if (fd < 0 && errno == ENOENT) {
            continue;  // a run that let go took the folder away meanwhile
        }
        if (fd < 0) {
            throwSystemError("The lock file cannot be opened", file, errno);
        }
        FileDescriptor descriptor(fd);
        struct stat folder {};
        if (root && ::stat(file.parent_path().c_str(), &folder) == 0) {
            (void)::fchown(fd, folder.st_uid, folder.st_gid);
        }
        bool locked = false;
        while (!locked) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) {
                throwSystemError("The lock file cannot be locked", file, errno);
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return std::nullopt;
            }
            std::this_thread::sleep_for(kPoll);
        }
        if (stillNamed(fd, file)) {
            return FileLock(std::move(descriptor), file, std::move(made));
        }
        // Locked a file that its holder took away on letting go: start again on the new one.
    }
}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
    if (this != &other) {
        release();
        m_fd = std::move(other.m_fd);
        m_file = std::move(other.m_file);
        m_made = std::move(other.m_made);
    }
    return *this;
}

FileLock::~FileLock() {
    release();
}

void FileLock::release() noexcept {
    if (!m_fd.valid()) {
        return;
    }
    // Taken away while still held, so no other run can lock the old file once this lets go.
    if (stillNamed(m_fd.get(), m_file)) {
        (void)::unlink(m_file.c_str());
    }
    m_fd.reset();
    for (auto folder = m_made.rbegin(); folder != m_made.rend(); ++folder) {
        (void)::rmdir(folder->c_str());  // only when empty: another run may be using it
    }
}

}  // namespace plugwell
