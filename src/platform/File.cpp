#include "platform/File.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "platform/Posix.h"

namespace plugwell {
namespace fs = std::filesystem;
using posix::lastError;
using posix::retryInterrupted;

namespace {

int openPath(const fs::path& path, int flags, unsigned mode = 0) {
    return retryInterrupted([&] { return ::open(path.c_str(), flags, static_cast<mode_t>(mode)); });
}

}  // namespace

File File::openToRead(const fs::path& path, AtLink atLink, std::error_code& error) {
    error.clear();
    const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (atLink == AtLink::Refuse ? O_NOFOLLOW : 0);
    File file(FileDescriptor(openPath(path, flags)));
    if (!file.isOpen()) {
        error = lastError();
    }
    return file;
}

File File::create(const fs::path& path, IfExists ifExists, unsigned mode, std::error_code& error) {
    error.clear();
    const bool overwrite = ifExists == IfExists::Overwrite;
    // O_NOFOLLOW: a link at the path is never opened; O_NONBLOCK: a FIFO there never blocks.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    File file(FileDescriptor(openPath(path, flags, mode)));
    bool replace = false;
    if (!file.isOpen()) {
        const int failure = errno;
        // ELOOP (EMLINK on some BSDs): a symbolic link; ENXIO: a FIFO nobody reads.
        replace = overwrite && (failure == ELOOP || failure == EMLINK || failure == ENXIO);
        if (!replace) {
            error = posix::errorOf(failure);
            return file;
        }
    } else {
        struct stat status {};
        if (::fstat(file.m_fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            file.m_fd.reset();
            if (!overwrite) {
                error = posix::errorOf(EEXIST);
                return file;
            }
            replace = true;
        }
    }
    if (!replace) {
        ::fcntl(file.m_fd.get(), F_SETFL, ::fcntl(file.m_fd.get(), F_GETFL) & ~O_NONBLOCK);
        return file;
    }
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        error = lastError();
        return file;
    }
    file.m_fd.reset(openPath(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!file.isOpen()) {
        error = lastError();
    }
    return file;
}

std::optional<FileInfo> File::info(std::error_code& error) const {
    return posix::infoOfDescriptor(m_fd.get(), error);
}

std::size_t File::read(std::span<std::uint8_t> buffer, std::error_code& error) {
    error.clear();
    const ssize_t got = retryInterrupted([&] { return ::read(m_fd.get(), buffer.data(), buffer.size()); });
    if (got < 0) {
        error = lastError();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

std::size_t File::readAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::error_code& error) const {
    error.clear();
    const ssize_t got = retryInterrupted(
        [&] { return ::pread(m_fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset)); });
    if (got < 0) {
        error = lastError();
        return 0;
    }
    return static_cast<std::size_t>(got);
}

bool File::readUpTo(std::string& content, std::size_t limit, std::uint64_t expected, std::error_code& error) {
    error.clear();
    // One byte past the expected size, so that a file that grew since is still read on.
    content.resize(static_cast<std::size_t>(std::min<std::uint64_t>(expected, limit)) + 1);
    std::size_t done = 0;
    for (;;) {
        if (done == content.size()) {
            if (done > limit) {
                break;
            }
            content.resize(std::min(limit + 1, std::max<std::size_t>(done * 2, 65536)));
        }
        const ssize_t count = retryInterrupted(
            [&] { return ::read(m_fd.get(), content.data() + done, content.size() - done); });
        if (count < 0) {
            error = lastError();
            content.clear();
            return false;
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
        if (done == expected) {
            break;
        }
    }
    content.resize(done);
    return true;
}

bool File::write(std::span<const std::uint8_t> data, std::error_code& error) {
    error.clear();
    while (!data.empty()) {
        const ssize_t written =
            retryInterrupted([&] { return ::write(m_fd.get(), data.data(), data.size()); });
        if (written < 0) {
            error = lastError();
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

bool File::writeAt(std::uint64_t offset, std::span<const std::uint8_t> data, std::error_code& error) {
    error.clear();
    while (!data.empty()) {
        const ssize_t written = retryInterrupted(
            [&] { return ::pwrite(m_fd.get(), data.data(), data.size(), static_cast<off_t>(offset)); });
        if (written < 0) {
            error = lastError();
            return false;
        }
        data = data.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

bool File::sync(std::error_code& error) {
    error.clear();
    if (retryInterrupted([&] { return ::fsync(m_fd.get()); }) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool File::close(std::error_code& error) {
    error.clear();
    if (!m_fd.valid()) {
        return true;
    }
    // After EINTR the descriptor is gone all the same; only a real failure counts.
    if (::close(m_fd.release()) != 0 && errno != EINTR) {
        error = lastError();
        return false;
    }
    return true;
}

void File::adviseSequential() const {
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(m_fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
}

}  // namespace plugwell
