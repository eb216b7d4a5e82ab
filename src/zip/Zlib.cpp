#include "zip/Zlib.h"

#include <algorithm>

namespace plugwell::zlib {

namespace {

std::string messageFor(int code) {
    switch (code) {
        case Z_STREAM_END:
            return "The stream has ended.";
        case Z_NEED_DICT:
            return "The stream is compressed with a custom dictionary.";
        case Z_ERRNO:
            return "A system error occurred during the operation. Consult the system last error value for "
                   "details.";
        case Z_STREAM_ERROR:
            return "The stream state is inconsistent or invalid.";
        case Z_DATA_ERROR:
            return "The input buffer contains invalid or incomplete deflate data.";
        case Z_MEM_ERROR:
            return "There is insufficient available memory to perform the requested operation.";
        case Z_BUF_ERROR:
            return "The requested operation requires a larger output buffer.";
        case Z_VERSION_ERROR:
            return "The zlib library is a different version than what was expected (needs: 1.2.8; has: " +
                   version() + ").";
        default:
            break;
    }
    // zError indexes a table without checking the code, so only ask for codes it knows.
    const char* text = code >= Z_VERSION_ERROR && code <= Z_NEED_DICT ? ::zError(code) : nullptr;
    return text != nullptr && *text != '\0' ? text : "Unknown error";
}

std::string withInfo(int code, const char* additionalInfo) {
    std::string message = messageFor(code);
    if (additionalInfo != nullptr && *additionalInfo != '\0') {
        message += "\nAdditional info: ";
        message += additionalInfo;
    }
    return message;
}

}  // namespace

bool isAvailable() {
    return true;
}

std::string version() {
    return ::zlibVersion();
}

std::uint32_t crc32Of(std::span<const std::uint8_t> data, std::uint32_t lastCrc, std::int64_t size) {
    const std::size_t count =
        size < 0 ? data.size()
                 : std::min(data.size(), static_cast<std::size_t>(static_cast<std::uint64_t>(size)));
    if (count == 0) {
        return lastCrc;
    }
    return static_cast<std::uint32_t>(::crc32_z(lastCrc, data.data(), count));
}

ZlibException::ZlibException(int code) : ZlibException(code, nullptr) {}

ZlibException::ZlibException(int code, const char* additionalInfo)
    : ArchiveError(code, withInfo(code, additionalInfo)) {}

Inflater::Inflater(int windowBits) {
    const int result =
        ::inflateInit2_(&m_stream, windowBits, ZLIB_VERSION, static_cast<int>(sizeof(z_stream)));
    m_lastError = result;
    if (result != Z_OK) {
        throw ZlibException(result, m_stream.msg);
    }
    m_open = true;
    m_input.resize(kChunkSize);
    m_output.resize(kChunkSize);
}

Inflater::~Inflater() {
    if (m_open) {
        ::inflateEnd(&m_stream);
    }
}

bool Inflater::inflate(ByteStream* source, ByteSink& sink, std::int64_t readCount) {
    if (!m_open) {
        return false;
    }
    std::int64_t consumed = 0;
    for (;;) {
        std::size_t chunk = 0;
        if (source != nullptr && readCount != 0) {
            const std::size_t wanted =
                readCount < 0
                    ? kChunkSize
                    : static_cast<std::size_t>(std::min<std::int64_t>(readCount - consumed, kChunkSize));
            chunk = source->read(std::span(m_input).first(wanted));
        }
        m_stream.next_in = m_input.data();
        m_stream.avail_in = static_cast<uInt>(chunk);
        do {
            m_stream.next_out = m_output.data();
            m_stream.avail_out = static_cast<uInt>(kChunkSize);
            m_lastError = ::inflate(&m_stream, Z_NO_FLUSH);
            const std::size_t produced = kChunkSize - m_stream.avail_out;
            if (produced > 0) {
                sink.write(std::span(m_output).first(produced));
            }
        } while (m_lastError == Z_OK && m_stream.avail_out == 0);
        consumed += static_cast<std::int64_t>(chunk);
        const bool failed = m_lastError != Z_OK && m_lastError != Z_STREAM_END && m_lastError != Z_BUF_ERROR;
        // A broken stream stays broken: reading on would only waste time.
        if (failed || (readCount >= 0 && consumed >= readCount) || source == nullptr || source->eof()) {
            break;
        }
    }
    return m_lastError == Z_OK || m_lastError == Z_STREAM_END || m_lastError == Z_BUF_ERROR;
}

ZStream::ZStream(std::shared_ptr<ByteStream> source, int windowBits)
    : m_source(std::move(source)), m_inflater(windowBits) {}

std::shared_ptr<ZStream> ZStream::open(std::shared_ptr<ByteStream> source, int windowBits) {
    return std::make_shared<ZStream>(std::move(source), windowBits);
}

void ZStream::read(std::size_t count, ByteSink& sink) {
    if (!m_inflater.inflate(m_source.get(), sink, static_cast<std::int64_t>(count))) {
        throw ZlibException(m_inflater.lastError(), m_inflater.message());
    }
}

bool ZStream::eof() const {
    return (m_source == nullptr || m_source->eof()) && m_inflater.pendingInput() == 0;
}

}  // namespace plugwell::zlib
