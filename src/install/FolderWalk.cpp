#include "install/FolderWalk.h"

#include <algorithm>

#include "platform/Directory.h"
#include "platform/Failure.h"
#include "platform/SystemError.h"
#include "platform/Text.h"

namespace plugwell {
namespace {

bool holdsControl(const std::string& name) {
    return std::any_of(name.begin(), name.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
}

bool isUtf8(const std::string& name) {
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t length = utf8SequenceLength(name, at);
        if (length == 0)
            return false;
        at += length;
    }
    return true;
}

std::string shown(const std::string& path) {
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            static const char* hex = "0123456789ABCDEF";
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 15];
        } else {
            out += c;
        }
    }
    return out;
}

void walk(const Directory& folder, const std::string& prefix, FolderWalk& result) {
    std::error_code error;
    const std::vector<DirectoryEntry> entries = folder.entries(error);
    if (error) {
        result.problems.push_back({prefix,
                                   "The folder \"" + prefix + "\" cannot be listed: " + error.message(),
                                   "Make it readable."});
        return;
    }
    for (const DirectoryEntry& entry : entries) {
        const std::string path = prefix + entry.name;
        if (holdsControl(entry.name) || !isUtf8(entry.name)) {
            result.problems.push_back({shown(path),
                                       "The name \"" + shown(path) +
                                           "\" holds control characters or is not UTF-8, which hosts cannot "
                                           "install",
                                       "Rename it."});
            continue;
        }
        if (entry.kind == FileKind::Link) {
            result.problems.push_back({path,
                                       "\"" + path + "\" is a symbolic link, which a signature cannot cover",
                                       "Replace the link with the file or folder it points to."});
            continue;
        }
        const std::optional<FileInfo> info = folder.entryInfo(entry.name, error);
        if (!info) {
            result.problems.push_back(
                {path, "\"" + path + "\" cannot be read: " + error.message(), "Make it readable."});
            continue;
        }
        if (info->isFolder()) {
            Directory inner = folder.openFolder(entry.name, error);
            if (error) {
                result.problems.push_back({path,
                                           "The folder \"" + path + "\" cannot be opened: " + error.message(),
                                           "Make it readable."});
                continue;
            }
            result.items.push_back({path + "/", true, 0, info->permissions});
            walk(inner, path + "/", result);
        } else if (info->isFile()) {
            result.items.push_back({path, false, info->size, info->permissions});
        } else if (info->isLink()) {
            result.problems.push_back({path,
                                       "\"" + path + "\" is a symbolic link, which a signature cannot cover",
                                       "Replace the link with the file or folder it points to."});
        } else {
            result.problems.push_back(
                {path, "\"" + path + "\" is neither a file nor a folder (a device, socket or FIFO)",
                 "Remove it from the folder."});
        }
    }
}

}  // namespace

FolderWalk walkFolder(const std::filesystem::path& folder) {
    std::error_code error;
    const Directory root = Directory::open(folder, AtLink::Follow, error);
    if (error)
        throwSystemError("The folder cannot be opened", folder, error);
    FolderWalk result;
    walk(root, "", result);
    std::sort(result.items.begin(), result.items.end(),
              [](const WalkedItem& a, const WalkedItem& b) { return a.path < b.path; });
    std::sort(result.problems.begin(), result.problems.end(),
              [](const WalkProblem& a, const WalkProblem& b) { return a.path < b.path; });
    return result;
}

}  // namespace plugwell
