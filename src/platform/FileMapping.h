#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>

#include "platform/File.h"
#include "platform/FileInfo.h"

namespace plugwell {

// A file's bytes mapped read-only into memory. Pages are read in as they are touched and count as
// the process's memory until released; the file must not shrink while it is mapped.
class FileMapping {
public:
    FileMapping() = default;
    ~FileMapping();
    FileMapping(FileMapping&& other) noexcept;
    FileMapping& operator=(FileMapping&& other) noexcept;
    FileMapping(const FileMapping&) = delete;
    FileMapping& operator=(const FileMapping&) = delete;

    // Maps the first `size` bytes of the open file; an empty mapping, with `error` set, when the
    // system refuses (an empty file, a file system that cannot map).
    static FileMapping map(const File& file, std::size_t size, std::error_code& error);

    bool isMapped() const { return m_bytes != nullptr; }
    std::span<const std::uint8_t> bytes() const { return {m_bytes, m_size}; }
    // Lets go of the pages that lie wholly inside [offset, offset + size); touching them again
    // reads them back from the system's cache. Safe from several threads at once. Returns where
    // the pages let go end (at most offset + size), so that a page cut there goes with the next.
    std::size_t release(std::size_t offset, std::size_t size) const;

private:
    void unmap();

    const std::uint8_t* m_bytes = nullptr;
    std::size_t m_size = 0;
};

// Whether only this process's user (or the administrator) may change the file: it belongs to one
// of them and no one else may write it. Only such a file is safe to map, since another user who
// cut it short meanwhile would bring the mapping's reader down.
bool onlyWeMayChange(const FileInfo& info);

}  // namespace plugwell
