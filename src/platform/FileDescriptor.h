#pragma once

namespace plugwell {

// An open file descriptor, closed when the object goes. A negative value holds nothing.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    // Gives up ownership without closing.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes what it holds and takes `fd`.
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

}  // namespace plugwell
