#include "platform/FileLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

#include "platform/SystemError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr auto kPoll = std::chrono::milliseconds(50);

bool presentHere(const fs::path& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

std::optional<FileLock> FileLock::acquire(const fs::path& file, std::chrono::milliseconds wait) {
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
    const bool root = ::geteuid() == 0;
    for (const fs::path& folder : missing) {
        if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
            throwSystemError("The lock folder cannot be made", folder, errno);
        }
        if (root && ::lchown(folder.c_str(), holder.st_uid, holder.st_gid) != 0) {
            throwSystemError("The lock folder cannot be given its owner", folder, errno);
        }
    }
    int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EACCES) {
        // Another user's lock file: a lock needs no right to write it.
        fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
        throwSystemError("The lock file cannot be opened", file, errno);
    }
    FileDescriptor descriptor(fd);
    struct stat folder {};
    if (root && ::stat(file.parent_path().c_str(), &folder) == 0) {
        (void)::fchown(fd, folder.st_uid, folder.st_gid);
    }
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            return FileLock(std::move(descriptor));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) {
            throwSystemError("The lock file cannot be locked", file, errno);
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return std::nullopt;
        }
        std::this_thread::sleep_for(kPoll);
    }
}

}  // namespace plugwell
