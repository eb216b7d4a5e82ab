#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "platform/FileDescriptor.h"
#include "platform/FileInfo.h"

namespace plugwell {

// An open file, closed when the object goes. Every call that can fail sets `error` (and clears
// it on success); a signal never interrupts one.
class File {
public:
    enum class IfExists { Fail, Overwrite };

    File() = default;

    // Opens a file to read. Never waits: a FIFO opens at once and reads as empty. Any kind of
    // item may be opened; info() tells which it is.
    static File openToRead(const std::filesystem::path& path, AtLink atLink, std::error_code& error);
    // Creates a file to write, with `mode` less the process's umask. With IfExists::Fail anything
    // at the path is an error (EEXIST); with Overwrite a file there is emptied, and a link or any
    // other item that is not a file is replaced, never written through.
    static File create(const std::filesystem::path& path, IfExists ifExists, unsigned mode,
                       std::error_code& error);

    bool isOpen() const { return m_fd.valid(); }
    std::optional<FileInfo> info(std::error_code& error) const;

    // Reads up to buffer.size() bytes from the position on; 0 at the end.
    std::size_t read(std::span<std::uint8_t> buffer, std::error_code& error);
    // Reads up to buffer.size() bytes at `offset`, leaving the position alone; safe from several
    // threads at once. 0 at the end.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> buffer, std::error_code& error) const;
    // Reads to the end into `content`, but never more than `limit` + 1 bytes, so that a file over
    // the limit shows as content.size() > limit. `expected` is the size the file had when
    // examined: once that much has come no read is spent only to meet the end.
    bool readUpTo(std::string& content, std::size_t limit, std::uint64_t expected, std::error_code& error);
    // Writes all of `data`.
    bool write(std::span<const std::uint8_t> data, std::error_code& error);
    // Writes all of `data` at `offset`, leaving the position alone (to fill in a header whose
    // fields are known only once what follows it is written).
    bool writeAt(std::uint64_t offset, std::span<const std::uint8_t> data, std::error_code& error);
    // Waits until what was written is on the disk, so a file swapped in after it survives a crash.
    bool sync(std::error_code& error);
    // Closes the file, telling what the close tells (a full disk may show only here).
    bool close(std::error_code& error);
    // A hint that the file is about to be read once from start to end.
    void adviseSequential() const;

private:
    friend class Directory;
    friend class FileMapping;
    explicit File(FileDescriptor fd) : m_fd(std::move(fd)) {}

    FileDescriptor m_fd;
};

}  // namespace plugwell
