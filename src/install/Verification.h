#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/FileInfo.h"

namespace plugwell {

// What an item in the workspace is (kind, size, executable bits and identity of every file and
// folder in it), taken before the install moves or copies it, so that where it lands can be
// checked afterwards without trusting any command's word.
class SourcePrint {
public:
    // Walks the item without following links.
    static SourcePrint of(const std::filesystem::path& item);

    // Empty when `placed` holds what the source held; otherwise what differs, in plain words.
    // A file that is still the source's own (moved by a rename) is the same content; any other is
    // compared by CRC-32 with the source, which a copy leaves in place.
    std::string check(const std::filesystem::path& placed, const std::filesystem::path& source) const;

    std::uintmax_t totalSize() const;

private:
    struct Entry {
        std::filesystem::path relative;  // empty for the item itself
        std::filesystem::file_type type = std::filesystem::file_type::none;
        std::uintmax_t size = 0;
        bool executable = false;
        FileIdentity identity;
        std::string linkTarget;
    };
    std::vector<Entry> m_entries;
};

// CRC-32 of a file's content; throws std::filesystem::filesystem_error when it cannot be read.
std::uint32_t fileCrc32(const std::filesystem::path& file);

}  // namespace plugwell
