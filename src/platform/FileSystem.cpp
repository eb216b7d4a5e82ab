#include "platform/FileSystem.h"

#include <climits>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/Directory.h"
#include "platform/Posix.h"

namespace plugwell {
namespace fs = std::filesystem;
using posix::lastError;

namespace {

// Something that vanished meanwhile no longer needs removing.
std::error_code unlessGone(const std::error_code& error) {
    return error == std::errc::no_such_file_or_directory ? std::error_code() : error;
}

}  // namespace

std::optional<FileInfo> statusOf(const fs::path& path, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return posix::infoOf(status);
}

std::optional<FileInfo> linkStatusOf(const fs::path& path, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return posix::infoOf(status);
}

std::optional<fs::path> physicalPathOf(const fs::path& path, std::error_code& error) {
    error.clear();
    // realpath() asks the kernel for each name, which also gives a case-insensitive disk's own
    // spelling on a Mac, as getcwd() does.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        error = lastError();
        return std::nullopt;
    }
    fs::path physical(resolved);
    std::free(resolved);
    return physical;
}

bool makeFolder(const fs::path& folder, std::error_code& error) {
    error.clear();
    if (::mkdir(folder.c_str(), 0777) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

std::error_code removeTree(const fs::path& path, bool continueAfterError) {
    if (path.empty()) {
        return {};
    }
    std::error_code error;
    const std::optional<FileInfo> status = linkStatusOf(path, error);
    if (!status) {
        return unlessGone(error);
    }
    if (!status->isFolder()) {
        return ::unlink(path.c_str()) == 0 ? std::error_code() : unlessGone(lastError());
    }
    {
        // Opened without following a link, and emptied through that descriptor: a folder swapped
        // for a link meanwhile cannot lead the removal elsewhere.
        const Directory folder = Directory::open(path, AtLink::Refuse, error);
        if (error) {
            return unlessGone(error);
        }
        if (error = folder.removeContents(continueAfterError); error) {
            return error;
        }
    }
    return ::rmdir(path.c_str()) == 0 ? std::error_code() : unlessGone(lastError());
}

std::size_t longestPath() {
    return PATH_MAX - 1;  // PATH_MAX counts the closing NUL
}

}  // namespace plugwell
