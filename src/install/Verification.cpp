#include "install/Verification.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <system_error>

#include "install/PathRules.h"
#include "platform/FileDescriptor.h"
#include "platform/SystemError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

fs::file_type typeOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return fs::file_type::directory;
    }
    if (S_ISREG(mode)) {
        return fs::file_type::regular;
    }
    if (S_ISLNK(mode)) {
        return fs::file_type::symlink;
    }
    return fs::file_type::unknown;
}

const char* kindWord(fs::file_type type) {
    switch (type) {
        case fs::file_type::directory:
            return "a folder";
        case fs::file_type::regular:
            return "a file";
        case fs::file_type::symlink:
            return "a link";
        case fs::file_type::not_found:
            return "missing";
        default:
            return "something else";
    }
}

}  // namespace

std::uint32_t fileCrc32(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        throwSystemError("cannot read", file, errno);
    }
    const FileDescriptor guard(fd);
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError("cannot read", file, errno);
        }
        if (got == 0) {
            break;
        }
        crc = ::crc32(crc, buffer.data(), static_cast<uInt>(got));
    }
    return static_cast<std::uint32_t>(crc);
}

SourcePrint SourcePrint::of(const fs::path& item) {
    SourcePrint print;
    const auto add = [&](const fs::path& path, const fs::path& relative) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0) {
            throwSystemError("cannot read", path, errno);
        }
        Entry entry;
        entry.relative = relative;
        entry.type = typeOf(info.st_mode);
        entry.size = entry.type == fs::file_type::regular ? static_cast<std::uintmax_t>(info.st_size) : 0;
        entry.executable = entry.type == fs::file_type::regular && (info.st_mode & S_IXUSR) != 0;
        entry.device = info.st_dev;
        entry.inode = info.st_ino;
        if (entry.type == fs::file_type::symlink) {
            entry.linkTarget = fs::read_symlink(path).string();
        }
        print.m_entries.push_back(std::move(entry));
        return print.m_entries.back().type == fs::file_type::directory;
    };
    if (add(item, {})) {
        for (auto it = fs::recursive_directory_iterator(item); it != fs::end(it); ++it) {
            add(it->path(), fs::relative(it->path(), item));
        }
    }
    return print;
}

std::uintmax_t SourcePrint::totalSize() const {
    std::uintmax_t total = 0;
    for (const Entry& entry : m_entries) {
        total += entry.size;
    }
    return total;
}

std::string SourcePrint::check(const fs::path& placed, const fs::path& source) const {
    for (const Entry& entry : m_entries) {
        const fs::path here = entry.relative.empty() ? placed : placed / entry.relative;
        struct stat info {};
        const fs::file_type type =
            ::lstat(here.c_str(), &info) == 0 ? typeOf(info.st_mode) : fs::file_type::not_found;
        if (type != entry.type) {
            return quoted(here) + " is " + kindWord(type) + " where " + kindWord(entry.type) + " should be";
        }
        if (type == fs::file_type::symlink) {
            std::error_code error;
            if (fs::read_symlink(here, error).string() != entry.linkTarget) {
                return "the link \"" + here.string() + "\" points elsewhere than in the package";
            }
            continue;
        }
        if (type != fs::file_type::regular) {
            continue;
        }
        if (static_cast<std::uintmax_t>(info.st_size) != entry.size) {
            return quoted(here) + " holds " + std::to_string(info.st_size) + " bytes instead of " +
                   std::to_string(entry.size);
        }
        if (((info.st_mode & S_IXUSR) != 0) != entry.executable) {
            return quoted(here) + " lost or gained its executable permission";
        }
        if (info.st_dev == entry.device && info.st_ino == entry.inode) {
            continue;  // the source's own file, moved by a rename
        }
        const fs::path original = entry.relative.empty() ? source : source / entry.relative;
        try {
            if (fileCrc32(here) != fileCrc32(original)) {
                return quoted(here) + " differs from the package's file";
            }
        } catch (const fs::filesystem_error& error) {
            return quoted(here) + " cannot be compared with the package's file (" + error.code().message() +
                   ")";
        }
    }
    return {};
}

}  // namespace plugwell
