#include "platform/FileMapping.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "platform/Posix.h"

namespace plugwell {

FileMapping::~FileMapping() {
    unmap();
}

FileMapping::FileMapping(FileMapping&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

FileMapping& FileMapping::operator=(FileMapping&& other) noexcept {
    if (this != &other) {
        unmap();
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

FileMapping FileMapping::map(const File& file, std::size_t size, std::error_code& error) {
    error.clear();
    FileMapping mapping;
    if (size == 0) {
        error = posix::errorOf(EINVAL);
        return mapping;
    }
    void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.m_fd.get(), 0);
    if (bytes == MAP_FAILED) {
        error = posix::lastError();
        return mapping;
    }
    // Read ahead generously and drop pages behind: the archive layer reads front to back.
    ::madvise(bytes, size, MADV_SEQUENTIAL);
    mapping.m_bytes = static_cast<const std::uint8_t*>(bytes);
    mapping.m_size = size;
    return mapping;
}

std::size_t FileMapping::release(std::size_t offset, std::size_t size) const {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    if (m_bytes == nullptr || offset >= m_size) {
        return offset;
    }
    const std::size_t end = std::min(m_size, offset + size) / page * page;
    const std::size_t start = (offset + page - 1) / page * page;
    if (start >= end) {
        return offset;
    }
    ::madvise(const_cast<std::uint8_t*>(m_bytes) + start, end - start, MADV_DONTNEED);
    return end;
}

void FileMapping::unmap() {
    if (m_bytes != nullptr) {
        ::munmap(const_cast<std::uint8_t*>(m_bytes), m_size);
        m_bytes = nullptr;
        m_size = 0;
    }
}

bool onlyWeMayChange(const FileInfo& info) {
    const bool ours = info.owner == ::geteuid() || info.owner == 0;
    return ours && (info.permissions & 022) == 0;
}

}  // namespace plugwell
