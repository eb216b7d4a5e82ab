#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <zlib.h>

#include "zip/ArchiveError.h"
#include "zip/ByteStream.h"

// The system's binding of the zlib library: raw-deflate decoding and CRC-32.
namespace plugwell::zlib {

// zlib is linked directly, so it is always there.
bool isAvailable();
// The text zlibVersion returns.
std::string version();
// zlib's crc32 continuing from lastCrc over the first `size` bytes of data (all of it for -1).
std::uint32_t crc32Of(std::span<const std::uint8_t> data, std::uint32_t lastCrc = 0, std::int64_t size = -1);

// A zlib result code that ended an operation, with a fixed message for the code.
class ZlibException : public ArchiveError {
public:
    explicit ZlibException(int code);
    // zlib's own explanation, when it left one, is added on a line of its own.
    ZlibException(int code, const char* additionalInfo);
};

// Holds a zlib stream record and the last result of working on it.
class FlateEngine {
public:
    FlateEngine() = default;
    virtual ~FlateEngine() = default;
    // zlib keeps a pointer back to the record, so it must never move.
    FlateEngine(const FlateEngine&) = delete;
    FlateEngine& operator=(const FlateEngine&) = delete;

    int lastError() const { return m_lastError; }
    bool isOpen() const { return m_open; }

protected:
    z_stream m_stream{};
    int m_lastError = Z_OK;
    bool m_open = false;
};

class Inflater : public FlateEngine {
public:
    // Negative window bits: raw deflate without a zlib or gzip wrapper.
    explicit Inflater(int windowBits);
    ~Inflater() override;

    // Decodes up to readCount bytes of the source (all of it when negative), kChunkSize at a time, and
    // writes the output to the sink as it is produced. False when zlib reported an error.
    bool inflate(ByteStream* source, ByteSink& sink, std::int64_t readCount);
    // Input handed to zlib and not consumed yet.
    std::size_t pendingInput() const { return m_stream.avail_in; }
    // zlib's explanation of the last error, or nullptr.
    const char* message() const { return m_stream.msg; }

private:
    std::vector<std::uint8_t> m_input;
    std::vector<std::uint8_t> m_output;
};

// A decoding stream over a compressed source, read without look-ahead: every read consumes exactly
// the input asked for, so the source's position stays exact.
class ZStream : public ByteSource {
public:
    ZStream(std::shared_ptr<ByteStream> source, int windowBits);
    static std::shared_ptr<ZStream> open(std::shared_ptr<ByteStream> source, int windowBits);

    // Decodes the next `count` bytes of the source; throws zlibException when the data is corrupt.
    void read(std::size_t count, ByteSink& sink) override;
    bool eof() const override;

private:
    std::shared_ptr<ByteStream> m_source;
    Inflater m_inflater;
};

}  // namespace plugwell::zlib
