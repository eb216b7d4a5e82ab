#include "install/Removal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>

#include "install/PathRules.h"
#include "platform/FileDescriptor.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRemoved = "Extension removed successfully";

// Something that vanished meanwhile no longer needs deleting.
int deletionError(int result) {
    return result == 0 || errno == ENOENT ? 0 : errno;
}

struct Listing {
    std::vector<std::string> files;    // everything that is not a real folder, links included
    std::vector<std::string> folders;  // real folders only, so no link is ever descended into
    int error = 0;
};

Listing list(int folderFd) {
    Listing listing;
    const int streamFd = ::dup(folderFd);
    if (streamFd < 0) {
        listing.error = errno;
        return listing;
    }
    DIR* stream = ::fdopendir(streamFd);
    if (stream == nullptr) {
        listing.error = errno;
        ::close(streamFd);
        return listing;
    }
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream);
        if (entry == nullptr) {
            listing.error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        struct stat status {};
        if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) {
                listing.files.push_back(name);
            }
            continue;
        }
        (S_ISDIR(status.st_mode) ? listing.folders : listing.files).push_back(name);
    }
    ::closedir(stream);
    return listing;
}

// Deletes everything inside the open folder, files first, then each subfolder's content and the
// subfolder itself. Working relative to open descriptors keeps a folder swapped for a link
// meanwhile from leading the deletion elsewhere.
int emptyFolder(int folderFd, bool continueAfterError) {
    const Listing listing = list(folderFd);
    if (listing.error != 0) {
        return listing.error;
    }
    int first = 0;
    const auto failed = [&](int code) {
        if (code != 0 && first == 0) {
            first = code;
        }
        return code != 0 && !continueAfterError;
    };
    for (const std::string& file : listing.files) {
        if (failed(deletionError(::unlinkat(folderFd, file.c_str(), 0)))) {
            return first;
        }
    }
    for (const std::string& folder : listing.folders) {
        const FileDescriptor sub(
            ::openat(folderFd, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int code = 0;
        if (sub.get() < 0) {
            code = deletionError(-1);
        } else if (code = emptyFolder(sub.get(), continueAfterError); code == 0) {
            code = deletionError(::unlinkat(folderFd, folder.c_str(), AT_REMOVEDIR));
        }
        if (failed(code)) {
            return first;
        }
    }
    return first;
}

// The lexically normal absolute form of `folder` when it names an entry directly inside
// `extensions`; nothing else may be removed.
std::optional<fs::path> extensionFolder(const fs::path& folder, const fs::path& extensions) {
    for (const fs::path& part : folder) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
    }
    const auto normal = [](const fs::path& path) -> std::optional<fs::path> {
        std::error_code error;
        fs::path absolute = fs::absolute(path, error).lexically_normal();
        if (error) {
            return std::nullopt;
        }
        // A trailing separator would make the system follow a link where the name stands.
        return absolute.has_filename() ? absolute : absolute.parent_path();
    };
    std::optional<fs::path> candidate = normal(folder);
    const std::optional<fs::path> parent = normal(extensions);
    if (!candidate || !parent || candidate->parent_path() != *parent || !candidate->has_filename()) {
        return std::nullopt;
    }
    return candidate;
}

bool gone(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    return status.type() == fs::file_type::not_found;
}

}  // namespace

int deleteFolderTree(const fs::path& folder, bool continueAfterError) {
    if (folder.empty()) {
        return 0;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        return errno == ENOENT ? 0 : errno;
    }
    // A link (or any other non-folder) is deleted as itself; its target is never touched.
    if (!S_ISDIR(status.st_mode)) {
        return deletionError(::unlink(folder.c_str()));
    }
    {
        const FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (opened.get() < 0) {
            return deletionError(-1);
        }
        if (const int code = emptyFolder(opened.get(), continueAfterError); code != 0) {
            return code;
        }
    }
    return deletionError(::rmdir(folder.c_str()));
}

Outcome removeExtension(const WellKnownFolders& folders, PrivilegedRunner* runner, const fs::path& folder) {
    if (folder.empty()) {
        return Outcome::failed(Cause::NotFound, "No extension folder was given; nothing was removed.");
    }
    // The shared folder is looked at first: when the user's folder is the shared one (a home
    // folder of "/"), removal keeps its administrator fallback.
    ExtensionScope scope = ExtensionScope::System;
    std::optional<fs::path> target = extensionFolder(folder, folders.extensionsFolder());
    if (!target) {
        scope = ExtensionScope::User;
        target = extensionFolder(folder, folders.userExtensionsFolder());
    }
    if (!target) {
        return Outcome::failed(Cause::OutsideConfinement, quoted(folder) + " is not an extension folder in " +
                                                              quoted(folders.extensionsFolder()) + " or " +
                                                              quoted(folders.userExtensionsFolder()) +
                                                              "; nothing was removed.");
    }

    std::string reason;
    Cause cause = Cause::FileSystem;
    if (const int code = deleteFolderTree(*target, false); code != 0) {
        reason = std::generic_category().message(code);
        cause = causeOfErrno(code);
        // The user's own folder never needs administrator rights, so it never asks for a password.
        if (runner != nullptr && scope == ExtensionScope::System) {
            const RunResult result = runner->ExecuteWithAS("/bin/rm", {"-rf", "--", target->string()});
            if (result.cancelled) {
                return Outcome::failed(Cause::Cancelled,
                                       "The removal of " + quoted(*target) + " was cancelled.");
            }
            if (!result.succeeded()) {
                reason = result.reason();
                cause = Cause::CommandFailed;
            }
        }
    }
    if (gone(*target)) {
        return Outcome::success(kRemoved);
    }
    return Outcome::failed(cause, "The extension folder " + quoted(*target) + " could not be removed.",
                           reason);
}

}  // namespace plugwell
