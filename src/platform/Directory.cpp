#include "platform/Directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <atomic>
#endif

#include <memory>

#include "platform/Posix.h"

namespace plugwell {
namespace fs = std::filesystem;
using posix::errorOf;
using posix::lastError;
using posix::retryInterrupted;

namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

bool isOk(const std::error_code& error) {
    return !error || error == std::errc::no_such_file_or_directory;
}

// The components of a path beneath a folder; false when one of them could leave it or stands
// for no item.
bool splitBeneath(const std::string& relative, std::vector<std::string>& parts) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = relative.find('/', start);
        std::string part = relative.substr(start, slash - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        parts.push_back(std::move(part));
        if (slash == std::string::npos) {
            return true;
        }
        start = slash + 1;
    }
}

// Why opening `name` in the folder `at` failed, in the terms Directory promises.
std::error_code diagnose(int at, const std::string& name, bool last, int failure) {
    if (failure == ENOENT) {
        return errorOf(ENOENT);
    }
    struct stat status {};
    if (::fstatat(at, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(status.st_mode)) {
            return errorOf(ELOOP);
        }
        if (!last && !S_ISDIR(status.st_mode)) {
            return errorOf(ENOTDIR);
        }
    }
    return errorOf(failure);
}

#ifdef __linux__
// Kernels before 5.6 have no openat2; once it is known missing it is not tried again.
std::atomic<bool> openat2Missing{false};

// One call resolves the whole path beneath the folder and refuses any link on the way.
int openat2Beneath(int root, const std::string& relative, int flags, unsigned mode) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd =
        retryInterrupted([&] { return ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how); });
    if (fd < 0 && errno == ENOSYS) {
        openat2Missing.store(true, std::memory_order_relaxed);
    }
    return static_cast<int>(fd);
}
#endif

// Opens `relative` beneath the folder `root`, its last component with `flags`.
FileDescriptor openBeneath(int root, const std::string& relative, int flags, unsigned mode,
                           std::error_code& error) {
    error.clear();
    std::vector<std::string> parts;
    if (!splitBeneath(relative, parts)) {
        error = errorOf(EINVAL);
        return {};
    }
#ifdef __linux__
    if (parts.size() > 1 && !openat2Missing.load(std::memory_order_relaxed)) {
        FileDescriptor opened(openat2Beneath(root, relative, flags, mode));
        if (opened.valid() || errno == ENOENT) {
            error = opened.valid() ? std::error_code() : errorOf(ENOENT);
            return opened;
        }
        // Any other failure: the walk below tells what stood in the way.
    }
#endif
    FileDescriptor current;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const bool last = i + 1 == parts.size();
        const int at = i == 0 ? root : current.get();
        const int partFlags = (last ? flags : kFolderFlags) | O_NOFOLLOW;
        FileDescriptor next(retryInterrupted(
            [&] { return ::openat(at, parts[i].c_str(), partFlags, static_cast<mode_t>(mode)); }));
        if (!next.valid()) {
            error = diagnose(at, parts[i], last, errno);
            return {};
        }
        current = std::move(next);
    }
    return current;
}

// Removes the folder `name`, listed as a folder in `parent`, with all it holds.
std::error_code removeFolderTree(const Directory& parent, const std::string& name, bool continueAfterError) {
    std::error_code error;
    const Directory folder = parent.openFolder(name, error);
    if (error) {
        return error;
    }
    if (error = folder.removeContents(continueAfterError); error) {
        return error;
    }
    parent.removeFolder(name, error);
    return error;
}

}  // namespace

Directory Directory::open(const fs::path& path, AtLink atLink, std::error_code& error) {
    error.clear();
    const int flags = kFolderFlags | (atLink == AtLink::Refuse ? O_NOFOLLOW : 0);
    Directory folder(FileDescriptor(retryInterrupted([&] { return ::open(path.c_str(), flags); })));
    if (!folder.isOpen()) {
        error = lastError();
    }
    return folder;
}

std::optional<FileInfo> Directory::info(std::error_code& error) const {
    return posix::infoOfDescriptor(m_fd.get(), error);
}

Directory Directory::openFolder(const std::string& relative, std::error_code& error) const {
    return Directory(openBeneath(m_fd.get(), relative, kFolderFlags, 0, error));
}

File Directory::openFile(const std::string& relative, std::error_code& error) const {
    return File(openBeneath(m_fd.get(), relative, O_RDONLY | O_CLOEXEC | O_NONBLOCK, 0, error));
}

File Directory::createFile(const std::string& relative, unsigned mode, std::error_code& error) const {
    return File(openBeneath(m_fd.get(), relative, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode, error));
}

std::optional<FileInfo> Directory::entryInfo(const std::string& name, std::error_code& error) const {
    error.clear();
    struct stat status {};
    if (::fstatat(m_fd.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return posix::infoOf(status);
}

std::vector<DirectoryEntry> Directory::entries(std::error_code& error) const {
    error.clear();
    std::vector<DirectoryEntry> found;
    // A description of its own: reading a folder moves its position.
    FileDescriptor own(retryInterrupted([&] { return ::openat(m_fd.get(), ".", kFolderFlags); }));
    if (!own.valid()) {
        error = lastError();
        return found;
    }
    struct Closer {
        void operator()(DIR* stream) const { ::closedir(stream); }
    };
    const std::unique_ptr<DIR, Closer> stream(::fdopendir(own.get()));
    if (stream == nullptr) {
        error = lastError();
        return found;
    }
    own.release();
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                error = lastError();
            }
            return found;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        FileKind kind = FileKind::Other;
        bool known = false;
#ifdef DT_UNKNOWN
        known = entry->d_type != DT_UNKNOWN;
        kind = entry->d_type == DT_REG   ? FileKind::File
               : entry->d_type == DT_DIR ? FileKind::Folder
               : entry->d_type == DT_LNK ? FileKind::Link
                                         : FileKind::Other;
#endif
        if (!known) {
            struct stat status {};
            if (::fstatat(m_fd.get(), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) {
                    continue;
                }
                error = lastError();
                return found;
            }
            kind = posix::infoOf(status).kind;
        }
        found.push_back({std::string(name), kind});
    }
}

bool Directory::makeFolder(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::mkdirat(m_fd.get(), name.c_str(), 0777) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool Directory::removeFile(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::unlinkat(m_fd.get(), name.c_str(), 0) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool Directory::removeFolder(const std::string& name, std::error_code& error) const {
    error.clear();
    if (::unlinkat(m_fd.get(), name.c_str(), AT_REMOVEDIR) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool Directory::rename(const std::string& from, const std::string& to, std::error_code& error) const {
    error.clear();
    if (::renameat(m_fd.get(), from.c_str(), m_fd.get(), to.c_str()) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

bool Directory::setPermissions(const std::string& name, unsigned mode, std::error_code& error) const {
    error.clear();
    if (::fchmodat(m_fd.get(), name.c_str(), static_cast<mode_t>(mode), 0) != 0) {
        error = lastError();
        return false;
    }
    return true;
}

std::error_code Directory::removeContents(bool continueAfterError) const {
    std::error_code error;
    const std::vector<DirectoryEntry> listed = entries(error);
    if (error) {
        return error;
    }
    std::error_code first;
    // Something that vanished meanwhile no longer needs removing.
    const auto stop = [&](const std::error_code& code) {
        if (isOk(code)) {
            return false;
        }
        if (!first) {
            first = code;
        }
        return !continueAfterError;
    };
    for (const DirectoryEntry& entry : listed) {
        if (entry.kind != FileKind::Folder) {
            removeFile(entry.name, error);
            if (stop(error)) {
                return first;
            }
        }
    }
    for (const DirectoryEntry& entry : listed) {
        if (entry.kind == FileKind::Folder && stop(removeFolderTree(*this, entry.name, continueAfterError))) {
            return first;
        }
    }
    return first;
}

std::error_code Directory::removeTree(const std::string& name, bool continueAfterError) const {
    std::error_code error;
    const std::optional<FileInfo> status = entryInfo(name, error);
    if (!status) {
        return isOk(error) ? std::error_code() : error;
    }
    if (status->isFolder()) {
        error = removeFolderTree(*this, name, continueAfterError);
    } else {
        removeFile(name, error);
    }
    return isOk(error) ? std::error_code() : error;
}

}  // namespace plugwell
