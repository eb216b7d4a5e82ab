#include "ZipWriter.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <stdexcept>

#include <zlib.h>

namespace plugwell::test {
namespace fs = std::filesystem;

namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

// What a 32-bit field stores for a value that only ZIP64 extended information holds.
constexpr std::uint32_t kFar = 0xFFFFFFFF;

std::uint32_t narrow(std::uint64_t value) {
    if (value > kFar) {
        throw std::logic_error("a value over 32 bits needs zip64()");
    }
    return static_cast<std::uint32_t>(value);
}

// ZIP64 extended information with these values, cut to `bytes` of them; nothing without `bytes`.
std::string zip64Block(std::initializer_list<std::uint64_t> values, std::optional<std::size_t> bytes) {
    if (!bytes) {
        return {};
    }
    std::string data;
    for (const std::uint64_t value : values) {
        put64(data, value);
    }
    data.resize(std::min(*bytes, data.size()));
    std::string block;
    put16(block, 1);
    put16(block, static_cast<std::uint32_t>(data.size()));
    return block + data;
}

std::uint32_t crcOf(std::string_view data) {
    return static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(data.data()), data.size()));
}

}  // namespace

Bytes toBytes(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

std::string toString(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string deflateRaw(std::string_view data) {
    z_stream stream{};
    if (::deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        throw std::runtime_error("deflateInit2 failed");
    }
    std::string out(::deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = ::deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    ::deflateEnd(&stream);
    if (result != Z_STREAM_END) {
        throw std::runtime_error("deflate failed");
    }
    return out;
}

ZipWriter::Entry& ZipWriter::Entry::crc(std::uint32_t value) {
    m_crc = value;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::dataDescriptor(bool sizesInLocalHeader) {
    m_descriptor = true;
    m_sizesInLocalHeader = sizesInLocalHeader;
    m_flag |= 8;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::method(std::uint16_t value) {
    m_method = value;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::utf8(bool on) {
    m_flag = static_cast<std::uint16_t>(on ? (m_flag | 2048) : (m_flag & ~2048));
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::localSignature(std::uint32_t value) {
    m_localSignature = value;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::descriptorSignature(std::uint32_t value) {
    m_descriptorSignature = value;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::declaredSizes(std::uint64_t compressed, std::uint64_t uncompressed) {
    m_declaredCompressed = compressed;
    m_declaredSize = uncompressed;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::zip64() {
    m_zip64 = true;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::zip64Cut(std::optional<std::size_t> localBytes,
                                             std::optional<std::size_t> directoryBytes) {
    m_localZip64Bytes = localBytes;
    m_directoryZip64Bytes = directoryBytes;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::extra(std::string bytes) {
    m_extra = std::move(bytes);
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::madeBy(std::uint8_t host, std::uint32_t mode) {
    m_host = host;
    m_mode = mode;
    return *this;
}

ZipWriter::Entry& ZipWriter::Entry::modified(std::uint16_t date, std::uint16_t time) {
    m_date = date;
    m_time = time;
    return *this;
}

ZipWriter::Entry& ZipWriter::add(std::string name, std::string_view data, bool deflate) {
    Entry& entry = m_entries.emplace_back();
    entry.m_name = std::move(name);
    entry.m_payload = deflate ? deflateRaw(data) : std::string(data);
    entry.m_size = static_cast<std::uint32_t>(data.size());
    entry.m_crc = crcOf(data);
    entry.m_method = deflate ? 8 : 0;
    return entry;
}

ZipWriter::Entry& ZipWriter::addStored(std::string name, std::string_view data) {
    return add(std::move(name), data, false);
}

ZipWriter::Entry& ZipWriter::addDeflated(std::string name, std::string_view data) {
    return add(std::move(name), data, true);
}

ZipWriter::Entry& ZipWriter::addDirectory(std::string name) {
    if (name.empty() || name.back() != '/') {
        name += '/';
    }
    Entry& entry = add(std::move(name), {}, false);
    entry.m_directory = true;
    return entry;
}

ZipWriter& ZipWriter::comment(std::string bytes) {
    m_comment = std::move(bytes);
    return *this;
}

ZipWriter& ZipWriter::trailing(std::string bytes) {
    m_trailing = std::move(bytes);
    return *this;
}

ZipWriter& ZipWriter::prefix(std::string bytes) {
    m_prefix = std::move(bytes);
    return *this;
}

ZipWriter& ZipWriter::directorySignature(std::uint32_t value) {
    m_directorySignature = value;
    return *this;
}

ZipWriter& ZipWriter::firstEntryOffset(std::uint32_t value) {
    m_firstEntryOffset = value;
    return *this;
}

ZipWriter& ZipWriter::zip64End(std::function<void(EndRecords&)> change) {
    m_zip64End = true;
    m_changeEnd = std::move(change);
    return *this;
}

Bytes ZipWriter::bytes() const {
    std::string out = m_prefix;
    std::string directory;
    bool first = true;
    for (const Entry& e : m_entries) {
        const std::uint64_t offset = out.size();
        const std::uint64_t compressed = e.m_declaredCompressed.value_or(e.m_payload.size());
        const std::uint64_t size = e.m_declaredSize.value_or(e.m_size);
        const bool blankLocal = e.m_descriptor && !e.m_sizesInLocalHeader;
        const std::uint16_t version = e.m_zip64 ? 45 : 20;
        std::string localExtra = e.m_extra;
        std::string directoryExtra;
        if (e.m_zip64) {
            localExtra =
                zip64Block({blankLocal ? 0 : size, blankLocal ? 0 : compressed}, e.m_localZip64Bytes) +
                e.m_extra;
            directoryExtra = zip64Block({size, compressed, offset}, e.m_directoryZip64Bytes);
        }

        put32(out, e.m_localSignature);
        put16(out, version);
        put16(out, e.m_flag);
        put16(out, e.m_method);
        put16(out, e.m_time);
        put16(out, e.m_date);
        put32(out, blankLocal ? 0 : e.m_crc);
        put32(out, e.m_zip64 ? kFar : blankLocal ? 0 : narrow(compressed));
        put32(out, e.m_zip64 ? kFar : blankLocal ? 0 : narrow(size));
        put16(out, static_cast<std::uint32_t>(e.m_name.size()));
        put16(out, static_cast<std::uint32_t>(localExtra.size()));
        out += e.m_name;
        out += localExtra;
        out += e.m_payload;
        if (e.m_descriptor) {
            put32(out, e.m_descriptorSignature);
            put32(out, e.m_crc);
            if (e.m_zip64) {
                put64(out, compressed);
                put64(out, size);
            } else {
                put32(out, narrow(compressed));
                put32(out, narrow(size));
            }
        }

        put32(directory, first ? m_directorySignature : 0x02014B50);
        put16(directory, static_cast<std::uint32_t>(e.m_host) << 8 | 0x1E);  // version 3.0
        put16(directory, version);
        put16(directory, e.m_flag);
        put16(directory, e.m_method);
        put16(directory, e.m_time);
        put16(directory, e.m_date);
        put32(directory, e.m_crc);
        put32(directory, e.m_zip64 ? kFar : narrow(compressed));
        put32(directory, e.m_zip64 ? kFar : narrow(size));
        put16(directory, static_cast<std::uint32_t>(e.m_name.size()));
        put16(directory, static_cast<std::uint32_t>(directoryExtra.size()));
        put16(directory, 0);
        put16(directory, 0);
        put16(directory, 0);
        put32(directory, e.m_mode        ? *e.m_mode << 16
                         : e.m_directory ? (040755u << 16 | 0x10)
                                         : 0100644u << 16);
        put32(directory, first && m_firstEntryOffset ? *m_firstEntryOffset
                         : e.m_zip64                 ? kFar
                                                     : narrow(offset));
        directory += e.m_name;
        directory += directoryExtra;
        first = false;
    }
    const std::uint64_t directoryOffset = out.size();
    out += directory;
    const std::uint64_t count = m_entries.size();
    // A count over 65535 wraps in the end record, as old writers' did, unless ZIP64 holds it.
    EndRecords end{static_cast<std::uint16_t>(count), narrow(directory.size()), narrow(directoryOffset)};
    if (m_zip64End) {
        end = EndRecords{};
        end.zip64ThisCount = count;
        end.zip64Count = count;
        end.zip64Size = directory.size();
        end.zip64Offset = directoryOffset;
        end.recordOffset = out.size();
        if (m_changeEnd) {
            m_changeEnd(end);
        }
        put32(out, end.signature);
        put64(out, end.recordSize);
        put16(out, 3u << 8 | 0x2D);  // made by Unix, version 4.5
        put16(out, 45);
        put32(out, 0);  // this disk
        put32(out, 0);  // the directory's first disk
        put64(out, end.zip64ThisCount);
        put64(out, end.zip64Count);
        put64(out, end.zip64Size);
        put64(out, end.zip64Offset);
        put32(out, end.locatorSignature);
        put32(out, 0);  // the record's disk
        put64(out, end.recordOffset);
        put32(out, 1);  // disks in all
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, end.count);
    put16(out, end.count);
    put32(out, end.size);
    put32(out, end.offset);
    put16(out, static_cast<std::uint32_t>(m_comment.size()));
    out += m_comment;
    out += m_trailing;
    return toBytes(out);
}

void ZipWriter::write(const fs::path& file) const {
    const Bytes data = bytes();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

ZipWriter packFolder(const fs::path& folder) {
    std::vector<fs::path> items;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        items.push_back(entry.path());
    }
    std::sort(items.begin(), items.end());
    ZipWriter zip;
    for (const fs::path& item : items) {
        const std::string name = fs::relative(item, folder).generic_string();
        if (fs::is_directory(item)) {
            zip.addDirectory(name);
        } else {
            std::ifstream in(item, std::ios::binary);
            zip.addDeflated(name, std::string(std::istreambuf_iterator<char>(in), {}));
        }
    }
    return zip;
}

}  // namespace plugwell::test
