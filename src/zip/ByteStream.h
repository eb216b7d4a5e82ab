#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/File.h"
#include "platform/FileInfo.h"
#include "platform/FileMapping.h"

namespace plugwell {

// How much the archive layer reads, decodes or scans at a time.
inline constexpr std::size_t kChunkSize = 16384;

// Where decoded bytes go: a file being extracted, a buffer, a checksum.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(std::span<const std::uint8_t> data) = 0;
};

// Collects everything written to it.
class MemorySink : public ByteSink {
public:
    void write(std::span<const std::uint8_t> data) override {
        m_data.insert(m_data.end(), data.begin(), data.end());
    }
    const std::vector<std::uint8_t>& data() const { return m_data; }

private:
    std::vector<std::uint8_t> m_data;
};

// A file being written. A symbolic link (or any other non-regular file) at the path is replaced,
// never written through.
class FileSink : public ByteSink {
public:
    // Without overwrite an existing file is an error. Throws a Failure. A new file gets `mode`
    // less the process's umask.
    FileSink(const std::filesystem::path& file, bool overwrite, unsigned mode = 0666);
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    void write(std::span<const std::uint8_t> data) override;
    // Closes the file and reports what the close reports (a full disk can show up only here).
    void close();
    // What the file system says of the open file. Throws a Failure.
    FileInfo info() const;

private:
    File m_file;
    std::filesystem::path m_path;
};

// A readable source of entry data. It pushes what it yields to a sink, so a decoder can hand on
// its output piece by piece instead of gathering it.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Consumes up to `count` bytes of input and writes everything they yield to `sink`.
    virtual void read(std::size_t count, ByteSink& sink) = 0;
    virtual bool eof() const = 0;
};

// Random access over the bytes of an archive. Positions may be set beyond the end; reads there
// yield nothing.
class ByteStream : public ByteSource {
public:
    virtual std::int64_t length() const = 0;
    std::int64_t position() const { return m_position; }
    void setPosition(std::int64_t position) { m_position = position < 0 ? 0 : position; }
    void skip(std::int64_t count) { setPosition(m_position + count); }
    bool eof() const override { return m_position >= length(); }

    // Copies up to buffer.size() bytes from the position on; fewer only at the end of the stream.
    std::size_t read(std::span<std::uint8_t> buffer);
    // Reads at `offset` without touching the position; safe from several threads at once. Fewer
    // bytes than asked only at the end of the stream.
    std::size_t readAtOffset(std::int64_t offset, std::span<std::uint8_t> buffer);
    void read(std::size_t count, ByteSink& sink) override;
    std::vector<std::uint8_t> readBytes(std::size_t count);
    // Little-endian; bytes missing at the end read as 0.
    std::uint16_t readUInt16();
    std::uint32_t readUInt32();
    // Up to `size` bytes at `offset` (fewer at the end of the stream) in place, without a copy,
    // when the stream holds them in memory; none when they must be read. Safe from several
    // threads at once; the bytes stay valid while the stream lives.
    virtual std::optional<std::span<const std::uint8_t>> view(std::int64_t offset, std::size_t size) const;
    // The bytes before `offset` are done with for now (a walk calls this from one thread as it
    // goes on): a mapped stream lets their memory go. They may still be read again.
    virtual void passed(std::int64_t offset);

protected:
    // Reads at most buffer.size() bytes at `offset`, which lies inside the stream.
    virtual std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> buffer) = 0;

private:
    std::int64_t m_position = 0;
};

// A regular file opened read-only. It is mapped into memory where the system allows, so that data
// is decoded where it lies instead of being copied out first; otherwise it is read.
class FileStream : public ByteStream {
public:
    // Throws a Failure when the file cannot be opened or is not a regular file.
    explicit FileStream(const std::filesystem::path& file);
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t length() const override { return m_length; }
    std::optional<std::span<const std::uint8_t>> view(std::int64_t offset, std::size_t size) const override;
    void passed(std::int64_t offset) override;

protected:
    std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> buffer) override;

private:
    File m_file;
    FileMapping m_mapping;
    std::int64_t m_length = 0;
    // The mapped pages before this were let go.
    std::int64_t m_released = 0;
    std::filesystem::path m_path;
};

// A stream over bytes in memory, shared with whoever handed them over.
class MemoryStream : public ByteStream {
public:
    explicit MemoryStream(std::shared_ptr<const std::vector<std::uint8_t>> data);

    std::int64_t length() const override { return static_cast<std::int64_t>(m_data->size()); }
    // Hands the bytes to the sink without copying them first.
    void read(std::size_t count, ByteSink& sink) override;
    using ByteStream::read;
    std::optional<std::span<const std::uint8_t>> view(std::int64_t offset, std::size_t size) const override;

protected:
    std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> buffer) override;

private:
    std::shared_ptr<const std::vector<std::uint8_t>> m_data;
};

}  // namespace plugwell
