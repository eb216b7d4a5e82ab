#include "install/Verification.h"

#include <zlib.h>

#include <system_error>

#include "install/PathRules.h"
#include "platform/File.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

fs::file_type typeOf(FileKind kind) {
    switch (kind) {
        case FileKind::Folder:
            return fs::file_type::directory;
        case FileKind::File:
            return fs::file_type::regular;
        case FileKind::Link:
            return fs::file_type::symlink;
        case FileKind::Other:
            break;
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
    std::error_code error;
    File opened = File::openToRead(file, AtLink::Refuse, error);
    if (error) {
        throwSystemError("cannot read", file, error);
    }
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        const std::size_t got = opened.read(buffer, error);
        if (error) {
            throwSystemError("cannot read", file, error);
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
        std::error_code error;
        const std::optional<FileInfo> info = linkStatusOf(path, error);
        if (!info) {
            throwSystemError("cannot read", path, error);
        }
        Entry entry;
        entry.relative = relative;
        entry.type = typeOf(info->kind);
        entry.size = info->isFile() ? info->size : 0;
        entry.executable = info->isFile() && info->ownerMayExecute();
        entry.identity = info->identity;
        if (entry.type == fs::file_type::symlink) {
            entry.linkTarget = fs::read_symlink(path).string();
        }
        print.m_entries.push_back(std::move(entry));
        return print.m_entries.back().type == fs::file_type::directory;
    };
    if (add(item, {})) {
        for (auto it = fs::recursive_directory_iterator(item); it != fs::end(it); ++it) {
            add(it->path(), it->path().lexically_relative(item));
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
        std::error_code error;
        const std::optional<FileInfo> info = linkStatusOf(here, error);
        const fs::file_type type = info ? typeOf(info->kind) : fs::file_type::not_found;
        if (type != entry.type) {
            return quoted(here) + " is " + kindWord(type) + " where " + kindWord(entry.type) + " should be";
        }
        if (type == fs::file_type::symlink) {
            if (fs::read_symlink(here, error).string() != entry.linkTarget) {
                return "the link \"" + here.string() + "\" points elsewhere than in the package";
            }
            continue;
        }
        if (type != fs::file_type::regular) {
            continue;
        }
        if (info->size != entry.size) {
            return quoted(here) + " holds " + std::to_string(info->size) + " bytes instead of " +
                   std::to_string(entry.size);
        }
        if (info->ownerMayExecute() != entry.executable) {
            return quoted(here) + " lost or gained its executable permission";
        }
        if (info->identity == entry.identity) {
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
