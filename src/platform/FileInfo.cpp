#include "platform/Posix.h"

namespace plugwell::posix {

namespace {

FileKind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return FileKind::File;
    }
    if (S_ISDIR(mode)) {
        return FileKind::Folder;
    }
    if (S_ISLNK(mode)) {
        return FileKind::Link;
    }
    return FileKind::Other;
}

}  // namespace

FileInfo infoOf(const struct stat& status) {
#ifdef __APPLE__
    const struct timespec& modified = status.st_mtimespec;
    const struct timespec& changed = status.st_ctimespec;
#else
    const struct timespec& modified = status.st_mtim;
    const struct timespec& changed = status.st_ctim;
#endif
    FileInfo info;
    info.kind = kindOf(status.st_mode);
    info.size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
    info.permissions = static_cast<std::uint32_t>(status.st_mode & 07777);
    info.modified = {modified.tv_sec, modified.tv_nsec};
    info.changed = {changed.tv_sec, changed.tv_nsec};
    info.identity = {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)};
    info.owner = static_cast<std::uint32_t>(status.st_uid);
    info.group = static_cast<std::uint32_t>(status.st_gid);
    return info;
}

std::optional<FileInfo> infoOfDescriptor(int fd, std::error_code& error) {
    error.clear();
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        error = lastError();
        return std::nullopt;
    }
    return infoOf(status);
}

}  // namespace plugwell::posix
