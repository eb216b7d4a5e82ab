#include "zip/ArchiveWriter.h"

#include <array>
#include <memory>

#include <zlib.h>

#include "platform/Failure.h"
#include "platform/SystemError.h"
#include "zip/Crc32.h"
#include "zip/ZipRecords.h"

namespace plugwell::PKZip {
namespace {

// 1980-01-01 00:00:00, the first time DOS dates can hold: the same for every entry, so that the
// archive's bytes do not depend on when or from what files it was made.
constexpr std::uint16_t kFixedDate = (1 << 5) | 1;
constexpr std::uint16_t kFixedTime = 0;
constexpr std::uint16_t kMadeBy = (kHostUnix << 8) | 30;
constexpr std::uint16_t kNeedsStored = 10;
constexpr std::uint16_t kNeedsDeflate = 20;
constexpr std::uint16_t kNeedsZip64 = 45;
constexpr std::uint16_t kZip64ExtraId = 1;
constexpr std::size_t kPiece = 1 << 16;

class Record {
public:
    Record& u16(std::uint64_t value) { return put(value, 2); }
    Record& u32(std::uint64_t value) { return put(value, 4); }
    Record& u64(std::uint64_t value) { return put(value, 8); }
    Record& text(const std::string& value) {
        m_bytes.insert(m_bytes.end(), value.begin(), value.end());
        return *this;
    }
    const std::vector<std::uint8_t>& bytes() const { return m_bytes; }

private:
    Record& put(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i)
            m_bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        return *this;
    }
    std::vector<std::uint8_t> m_bytes;
};

bool isAscii(const std::string& name) {
    for (const char c : name)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// The version a reader needs, the same in an entry's header and its directory record.
std::uint16_t versionNeeded(std::uint16_t method, bool zip64) {
    return zip64 ? kNeedsZip64 : method == kMethodDeflate ? kNeedsDeflate : kNeedsStored;
}

std::uint16_t flagsFor(const std::string& name) {
    return isAscii(name) ? 0 : static_cast<std::uint16_t>(kFlagUtf8Name);
}

std::uint32_t capped(std::uint64_t value) {
    return value >= kZip64Value ? kZip64Value : static_cast<std::uint32_t>(value);
}

struct DeflateStream {
    z_stream stream{};
    bool started = false;
    ~DeflateStream() {
        if (started)
            deflateEnd(&stream);
    }
};

}  // namespace

ArchiveWriter::ArchiveWriter(File& file, std::string archiveName)
    : m_file(file), m_archiveName(std::move(archiveName)) {}

void ArchiveWriter::write(std::span<const std::uint8_t> data) {
    std::error_code error;
    if (!m_file.write(data, error))
        throwSystemError("The package cannot be written", m_archiveName, error);
    m_offset += data.size();
}

std::uint64_t ArchiveWriter::writeHeader(const Written& entry, bool zip64) {
    const std::uint64_t at = m_offset;
    Record header;
    header.u32(kEntryHeaderSignature)
        .u16(versionNeeded(entry.method, zip64))
        .u16(flagsFor(entry.name))
        .u16(entry.method)
        .u16(kFixedTime)
        .u16(kFixedDate)
        .u32(entry.crc)
        .u32(zip64 ? kZip64Value : capped(entry.compressedSize))
        .u32(zip64 ? kZip64Value : capped(entry.size))
        .u16(entry.name.size())
        .u16(zip64 ? 20 : 0)
        .text(entry.name);
    if (zip64)
        header.u16(kZip64ExtraId).u16(16).u64(entry.size).u64(entry.compressedSize);
    write(header.bytes());
    return at;
}

void ArchiveWriter::fillHeader(std::uint64_t headerOffset, const Written& entry, bool zip64) {
    Record fields;
    fields.u32(entry.crc);
    if (!zip64)
        fields.u32(entry.compressedSize).u32(entry.size);
    std::error_code error;
    if (!m_file.writeAt(headerOffset + 14, fields.bytes(), error))
        throwSystemError("The package cannot be written", m_archiveName, error);
    if (zip64) {
        Record sizes;
        sizes.u64(entry.size).u64(entry.compressedSize);
        const std::uint64_t extraAt = headerOffset + ZipEntryHeader::kSize + entry.name.size() + 4;
        if (!m_file.writeAt(extraAt, sizes.bytes(), error))
            throwSystemError("The package cannot be written", m_archiveName, error);
    }
}

void ArchiveWriter::addFolder(const std::string& name) {
    Written entry{name, static_cast<std::uint16_t>(kMethodStored), 0, 0, 0, m_offset, 040755};
    writeHeader(entry, false);
    m_entries.push_back(std::move(entry));
}

void ArchiveWriter::addStored(const std::string& name, std::span<const std::uint8_t> data) {
    Written entry{name,
                  static_cast<std::uint16_t>(kMethodStored),
                  fastCrc32(data),
                  data.size(),
                  data.size(),
                  m_offset,
                  0100644};
    writeHeader(entry, false);
    write(data);
    m_entries.push_back(std::move(entry));
}

Sha256Digest ArchiveWriter::addDeflated(const std::string& name, std::uint64_t size, unsigned mode,
                                        const Source& source) {
    DeflateStream deflater;
    if (deflateInit2(&deflater.stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8,
                     Z_DEFAULT_STRATEGY) != Z_OK)
        throw Failure(Cause::Internal, "The compressor cannot be started");
    deflater.started = true;
    // A header without ZIP64 fields holds sizes below 4 GiB only; whether the data may reach that
    // is known before it is written, from the worst case of deflate.
    const bool zip64 = deflateBound(&deflater.stream, size) >= kZip64Value || size >= kZip64Value;
    Written entry{
        name, static_cast<std::uint16_t>(kMethodDeflate), 0, 0, 0, m_offset, 0100000u | (mode & 07777)};
    writeHeader(entry, zip64);

    Sha256 digest;
    std::vector<std::uint8_t> input(kPiece);
    std::vector<std::uint8_t> output(kPiece);
    std::uint64_t read = 0;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const std::size_t got = source(input);
        read += got;
        if (read > size)
            break;
        flush = got == 0 ? Z_FINISH : Z_NO_FLUSH;
        const std::span<const std::uint8_t> piece(input.data(), got);
        entry.crc = fastCrc32(piece, entry.crc);
        digest.update(piece);
        deflater.stream.next_in = input.data();
        deflater.stream.avail_in = static_cast<uInt>(got);
        do {
            deflater.stream.next_out = output.data();
            deflater.stream.avail_out = static_cast<uInt>(output.size());
            if (deflate(&deflater.stream, flush) == Z_STREAM_ERROR)
                throw Failure(Cause::Internal, "The compressor failed");
            const std::size_t produced = output.size() - deflater.stream.avail_out;
            write({output.data(), produced});
            entry.compressedSize += produced;
        } while (deflater.stream.avail_out == 0);
    }
    if (read != size)
        throw Failure(Cause::FileSystem, "The file \"" + name + "\" changed while it was packed");
    entry.size = size;
    fillHeader(entry.offset, entry, zip64);
    m_entries.push_back(std::move(entry));
    return digest.finish();
}

void ArchiveWriter::writeDirectoryRecord(const Written& entry) {
    Record extra;
    if (entry.size >= kZip64Value)
        extra.u64(entry.size);
    if (entry.compressedSize >= kZip64Value)
        extra.u64(entry.compressedSize);
    if (entry.offset >= kZip64Value)
        extra.u64(entry.offset);
    const bool zip64 = !extra.bytes().empty();
    Record record;
    record.u32(kDirectoryHeaderSignature)
        .u16(kMadeBy)
        .u16(versionNeeded(entry.method, zip64))
        .u16(flagsFor(entry.name))
        .u16(entry.method)
        .u16(kFixedTime)
        .u16(kFixedDate)
        .u32(entry.crc)
        .u32(capped(entry.compressedSize))
        .u32(capped(entry.size))
        .u16(entry.name.size())
        .u16(zip64 ? extra.bytes().size() + 4 : 0)
        .u16(0)
        .u16(0)
        .u16(0)
        .u32(static_cast<std::uint64_t>(entry.mode) << 16)
        .u32(capped(entry.offset))
        .text(entry.name);
    if (zip64) {
        record.u16(kZip64ExtraId).u16(extra.bytes().size());
        write(record.bytes());
        write(extra.bytes());
        return;
    }
    write(record.bytes());
}

void ArchiveWriter::finish() {
    const std::uint64_t directoryOffset = m_offset;
    for (const Written& entry : m_entries)
        writeDirectoryRecord(entry);
    const std::uint64_t directorySize = m_offset - directoryOffset;
    const std::uint64_t count = m_entries.size();
    const bool zip64 = count >= kZip64Count || directorySize >= kZip64Value || directoryOffset >= kZip64Value;
    if (zip64) {
        const std::uint64_t recordOffset = m_offset;
        Record end64;
        end64.u32(kZip64DirectoryFooterSignature)
            .u64(Zip64DirectoryFooter::kFixedRecordSize)
            .u16(kMadeBy)
            .u16(kNeedsZip64)
            .u32(0)
            .u32(0)
            .u64(count)
            .u64(count)
            .u64(directorySize)
            .u64(directoryOffset);
        end64.u32(kZip64LocatorSignature).u32(0).u64(recordOffset).u32(1);
        write(end64.bytes());
    }
    const std::uint64_t shortCount = count >= kZip64Count ? kZip64Count : count;
    Record end;
    end.u32(kDirectoryFooterSignature)
        .u16(0)
        .u16(0)
        .u16(shortCount)
        .u16(shortCount)
        .u32(capped(directorySize))
        .u32(capped(directoryOffset))
        .u16(0);
    write(end.bytes());
}

}  // namespace plugwell::PKZip
