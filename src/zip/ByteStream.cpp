#include "zip/ByteStream.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/SystemError.h"
#include "zip/LittleEndian.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Mapped pages a walk has passed are let go in steps this large: each step costs a call and the
// other core's address-translation flush, and the step bounds the memory they hold.
constexpr std::int64_t kReleaseStep = 1 << 20;

// Up to `size` bytes of `bytes` from `offset` on; none before the start.
std::span<const std::uint8_t> slice(std::span<const std::uint8_t> bytes, std::int64_t offset,
                                    std::size_t size) {
    if (offset < 0 || static_cast<std::uint64_t>(offset) >= bytes.size()) {
        return {};
    }
    const auto start = static_cast<std::size_t>(offset);
    return bytes.subspan(start, std::min(size, bytes.size() - start));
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

std::optional<std::span<const std::uint8_t>> ByteStream::view(std::int64_t, std::size_t) const {
    return std::nullopt;
}

void ByteStream::passed(std::int64_t) {}

FileStream::FileStream(const fs::path& file) : m_path(file) {
    std::error_code error;
    m_file = File::openToRead(file, AtLink::Follow, error);
    std::optional<FileInfo> info;
    if (!error) {
        info = m_file.info(error);
    }
    if (!error && !info->isFile()) {
        // A FIFO in place of the archive fails here instead of waiting for a writer.
        error =
            std::make_error_code(info->isFolder() ? std::errc::is_a_directory : std::errc::invalid_argument);
    }
    if (error) {
        throwSystemError("cannot open the archive", file, error);
    }
    m_length = static_cast<std::int64_t>(info->size);
    // An empty file, one on a file system that cannot map, or one another user may cut short
    // while it is read, is read instead.
    if (onlyWeMayChange(*info)) {
        m_mapping = FileMapping::map(m_file, static_cast<std::size_t>(m_length), error);
    }
}

std::optional<std::span<const std::uint8_t>> FileStream::view(std::int64_t offset, std::size_t size) const {
    if (!m_mapping.isMapped()) {
        return std::nullopt;
    }
    return slice(m_mapping.bytes(), offset, size);
}

void FileStream::passed(std::int64_t offset) {
    // A walk that starts again lets go of what it passes anew.
    m_released = std::min(m_released, offset);
    if (m_mapping.isMapped() && offset - m_released >= kReleaseStep) {
        m_released = static_cast<std::int64_t>(m_mapping.release(
            static_cast<std::size_t>(m_released), static_cast<std::size_t>(offset - m_released)));
    }
}

std::size_t FileStream::readAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    if (m_mapping.isMapped()) {
        const std::span<const std::uint8_t> bytes = slice(m_mapping.bytes(), offset, buffer.size());
        std::memcpy(buffer.data(), bytes.data(), bytes.size());
        return bytes.size();
    }
    std::error_code error;
    const std::size_t got = m_file.readAt(static_cast<std::uint64_t>(offset), buffer, error);
    if (error) {
        throwSystemError("cannot read the archive", m_path, error);
    }
    return got;
}

FileSink::FileSink(const fs::path& file, bool overwrite, unsigned mode) : m_path(file) {
    std::error_code error;
    m_file = File::create(file, overwrite ? File::IfExists::Overwrite : File::IfExists::Fail, mode, error);
    if (error) {
        throwSystemError("cannot create the file", file, error);
    }
}

void FileSink::write(std::span<const std::uint8_t> data) {
    std::error_code error;
    if (!m_file.write(data, error)) {
        throwSystemError("cannot write the file", m_path, error);
    }
}

void FileSink::close() {
    std::error_code error;
    if (!m_file.close(error)) {
        throwSystemError("cannot write the file", m_path, error);
    }
}

FileInfo FileSink::info() const {
    std::error_code error;
    std::optional<FileInfo> info = m_file.info(error);
    if (!info) {
        throwSystemError("cannot examine the file", m_path, error);
    }
    return *info;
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

std::optional<std::span<const std::uint8_t>> MemoryStream::view(std::int64_t offset, std::size_t size) const {
    return slice(*m_data, offset, size);
}

std::size_t MemoryStream::readAt(std::int64_t offset, std::span<std::uint8_t> buffer) {
    const auto start = static_cast<std::size_t>(offset);
    const std::size_t size = std::min(buffer.size(), m_data->size() - start);
    std::memcpy(buffer.data(), m_data->data() + start, size);
    return size;
}

}  // namespace plugwell
