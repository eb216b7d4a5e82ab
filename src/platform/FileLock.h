#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/FileDescriptor.h"

namespace plugwell {

// An exclusive lock on a lock file, shared with every process that locks the same file, held
// while the object lives (the system lets it go when the process ends, however it ends).
class FileLock {
public:
    // Takes the lock, waiting up to `wait` while another holds it; none when it is still held
    // then. The file is made (mode 0644) when missing, with any missing folders on its way, each
    // given the owner of the folder it is made in, so a lock taken by root in a user's folder
    // leaves nothing there that the user cannot use. Throws a Failure when the file cannot be
    // made or opened (PermissionDenied where this process may not write).
    static std::optional<FileLock> acquire(const std::filesystem::path& file, std::chrono::milliseconds wait);

    FileLock(FileLock&&) noexcept = default;
    FileLock& operator=(FileLock&& other) noexcept;
    // Lets the lock go and takes away the file and the folders it made, so a run leaves nothing
    // behind; a run that waited on the file finds it gone and takes a new one.
    ~FileLock();

private:
    void release() noexcept;

    FileLock(FileDescriptor fd, std::filesystem::path file, std::vector<std::filesystem::path> made)
        : m_fd(std::move(fd)), m_file(std::move(file)), m_made(std::move(made)) {}

    FileDescriptor m_fd;
    std::filesystem::path m_file;
    std::vector<std::filesystem::path> m_made;  // outermost first
};

}  // namespace plugwell
