#include "zip/ByteStream.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SystemError.h"
#include "zip/LittleEndian.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

int openFile(const fs::path& file, int flags, unsigned mode = 0666) {
    int fd = -1;
    do {
        fd = ::open(file.c_str(), flags, static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

std::size_t ByteStream::read(std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size() && m_position < length()) {
        const auto available = static_cast<std::size_t>(length() - m_position);
        const std::size_t got =
            readAt(m_position, buffer.subspan(total, std::min(buffer.size() - total, available)));
        if (got == 0) {
            break;
        }
        total += got;
        m_position += static_cast<std::int64_t>(got);
    }
    return total;
}

std::size_t ByteStream::readAtOffset(std::int64_t offset, std::span<std::uint8_t> buffer) {
    std::size_t total = 0;
    while (total < buffer.size() && offset + static_cast<std::int64_t>(total) < length()) {
        const std::int64_t at = offset + static_cast<std::int64_t>(total);
        const auto available = static_cast<std::size_t>(length() - at);
        const std::size_t got = readAt(at, buffer.subspan(total, std::min(buffer.size() - total, available)));
        if (got == 0) {
            break;
        }
        total += got;
    }
    return total;
}

void ByteStream::read(std::size_t count, ByteSink& sink) {
    std::array<std::uint8_t, kChunkSize> buffer;
    while (count > 0) {
        const std::size_t got = read(std::span(buffer).first(std::min(count, buffer.size())));
        if (got == 0) {
            return;
        }
        sink.write(std::span(buffer).first(got));
        count -= got;
    }
}

std::vector<std::uint8_t> ByteStream::readBytes(std::size_t count) {
    // Never allocate more than the stream can still deliver.
    const std::int64_t left = std::max<std::int64_t>(0, length() - m_position);
    std::vector<std::uint8_t> bytes(std::min<std::uint64_t>(count, static_cast<std::uint64_t>(left)));
    bytes.resize(read(bytes));
    return bytes;
}

std::uint16_t ByteStream::readUInt16() {
    std::array<std::uint8_t, 2> b{};
    read(b);
    return littleEndian16(b.data());
}

std::uint32_t ByteStream::readUInt32() {
    std::array<std::uint8_t, 4> b{};
    read(b);
    return littleEndian32(b.data());
}

FileStream::FileStream(const fs::path& file) : m_file(file) {
    // Non-blocking so that a FIFO in place of the archive fails instead of waiting for a writer.
    m_fd.reset(openFile(file, O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!m_fd.valid()) {
        throwSystemError("cannot open the archive", file, errno);
    }
    struct stat status {};
    int error = 0;
    if (::fstat(m_fd.get(), &status) != 0) {
        error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        error = S_ISDIR(status.st_mode) ? EISDIR : EINVAL;
    }
    if (error != 0) {
        throwSystemError("cannot open the archive", file, error);
    }
    m_length = static_cast<std::int64_t>(status.st_size);
}

std::size_t FileStream::readAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    for (;;) {
        const ssize_t got = ::pread(m_fd.get(), buffer.data(), buffer.size(), static_cast<off_t>(offset));
        if (got >= 0) {
            return static_cast<std::size_t>(got);
        }
        if (errno != EINTR) {
            throwSystemError("cannot read the archive", m_file, errno);
        }
    }
}

FileSink::FileSink(const fs::path& file, bool overwrite, unsigned mode) : m_file(file) {
    // O_NOFOLLOW: a link at the path is never opened; O_NONBLOCK: a FIFO there never blocks.
    const int flags =
        O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (overwrite ? O_TRUNC : O_EXCL);
    m_fd.reset(openFile(file, flags, mode));
    bool replace = false;
    if (!m_fd.valid()) {
        const int error = errno;
        // ELOOP (EMLINK on some BSDs): a symbolic link; ENXIO: a FIFO nobody reads.
        replace = overwrite && (error == ELOOP || error == EMLINK || error == ENXIO);
        if (!replace) {
            throwSystemError("cannot create the file", file, error);
        }
    } else {
        struct stat status {};
        if (::fstat(m_fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
            m_fd.reset();
            if (!overwrite) {
                throwSystemError("cannot create the file", file, EEXIST);
            }
            replace = true;
        }
    }
    if (replace) {
        if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
            throwSystemError("cannot replace the file", file, errno);
        }
        m_fd.reset(openFile(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!m_fd.valid()) {
            throwSystemError("cannot create the file", file, errno);
        }
    } else {
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK);
    }
}

void FileSink::write(std::span<const std::uint8_t> data) {
    while (!data.empty()) {
        const ssize_t written = ::write(m_fd.get(), data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throwSystemError("cannot write the file", m_file, errno);
        }
        data = data.subspan(static_cast<std::size_t>(written));
    }
}

void FileSink::close() {
    if (!m_fd.valid()) {
        return;
    }
    const int fd = m_fd.release();
    if (::close(fd) != 0 && errno != EINTR) {
        throwSystemError("cannot write the file", m_file, errno);
    }
}

struct stat FileSink::status() const {
    struct stat file {};
    if (::fstat(m_fd.get(), &file) != 0) {
        throwSystemError("cannot examine the file", m_file, errno);
    }
    return file;
}

MemoryStream::MemoryStream(std::shared_ptr<const std::vector<std::uint8_t>> data) : m_data(std::move(data)) {}

void MemoryStream::read(std::size_t count, ByteSink& sink) {
    if (eof()) {
        return;
    }
    const auto offset = static_cast<std::size_t>(position());
    const std::size_t size = std::min(count, m_data->size() - offset);
    skip(static_cast<std::int64_t>(size));
    sink.write(std::span(*m_data).subspan(offset, size));
}

std::size_t MemoryStream::readAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t size = std::min(buffer.size(), m_data->size() - start);
    std::memcpy(buffer.data(), m_data->data() + start, size);
    return size;
}

}  // namespace plugwell
