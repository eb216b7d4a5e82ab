#include "zip/ZipReader.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/Text.h"
#include "zip/CodePage437.h"
#include "zip/PKZip.h"

namespace plugwell::PKZip {
namespace fs = std::filesystem;

namespace {

// The longest comment plus the end record: the end record lies within this many bytes of the end.
constexpr std::int64_t kFooterWindow = 65535 + ZipDirectoryFooter::kSize;

// Reads a record's fixed part in one piece. Bytes missing at the end of the stream read as 0, so
// a cut-off record fails its signature check.
template <typename Record>
Record readRecord(ByteStream& stream) {
    std::array<std::uint8_t, Record::kSize> bytes{};
    stream.read(bytes);
    return Record::decode(bytes.data());
}

// A name flagged as UTF-8 that is not valid UTF-8 keeps its valid parts; each broken byte becomes
// U+FFFD, so names are always text the file system and JSON accept.
std::string decodeUtf8(std::span<const std::uint8_t> bytes) {
    const std::string_view asText(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = utf8SequenceLength(asText, i);
        if (length == 0) {
            appendUtf8(text, U'\uFFFD');
            ++i;
        } else {
            text.append(reinterpret_cast<const char*>(bytes.data() + i), length);
            i += length;
        }
    }
    return text;
}

}  // namespace

ZipReader::ZipReader(std::shared_ptr<ByteStream> stream) {
    open(std::move(stream));
}

ZipReader::ZipReader(const fs::path& file) : m_dataFile(file) {
    open(std::make_shared<FileStream>(file));
}

ZipReader::ZipReader(std::vector<std::uint8_t> data)
    : m_data(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {
    open(std::make_shared<MemoryStream>(m_data));
}

ZipReader::~ZipReader() {
    ZipReader::close();
}

void ZipReader::open(std::shared_ptr<ByteStream> stream) {
    if (stream == nullptr) {
        throw std::invalid_argument("ZipReader needs a stream");
    }
    m_stream = std::move(stream);
    if (!resetTo(0)) {
        throw ZipException(m_lastError);
    }
}

void ZipReader::close() {
    // Dropping the last reference closes a stream the reader opened; a caller's stream stays open.
    m_copier.reset();
    m_stream.reset();
    m_data.reset();
    m_dataFile.reset();
}

ByteStream& ZipReader::stream() {
    if (m_stream == nullptr) {
        throw std::logic_error("the archive has been closed");
    }
    return *m_stream;
}

std::optional<LocalDateTime> ZipReader::currentModificationDate() const {
    if (m_index == -1) {
        return std::nullopt;
    }
    return convertDate(m_currentEntry.modDate, m_currentEntry.modTime);
}

LocalDateTime ZipReader::convertDate(std::uint16_t date, std::uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
            time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

bool ZipReader::reset(std::int64_t index) {
    return resetTo(index);
}

bool ZipReader::resetTo(std::int64_t index) {
    m_index = -1;
    m_currentExtra.clear();
    m_currentEntry = {};
    m_currentName.clear();
    if (!loadDirectoryFooter()) {
        m_lastError = ReaderCode::NotZipped;
        return false;
    }
    ByteStream& s = stream();
    s.setPosition(m_directoryFooter.offset);
    if (!m_isEmpty) {
        const auto first = readRecord<ZipDirectoryHeader>(s);
        if (!first.isValid()) {
            m_lastError = ReaderCode::NotZipped;
            return false;
        }
        s.setPosition(first.offset);
    }
    for (;;) {
        if (!moveNext(nullptr)) {
            return (index == -1 || m_isEmpty) && m_lastError == ReaderCode::NoMoreEntries;
        }
        if (index >= 0 && m_index >= index) {
            return true;
        }
    }
}

bool ZipReader::moveNext(ByteSink* destination) {
    m_copiedDigest.reset();
    if (stream().position() >= m_directoryFooter.offset) {
        m_lastError = ReaderCode::NoMoreEntries;
        return false;
    }
    if (!readEntry(destination)) {
        return false;
    }
    return readHeader();
}

bool ZipReader::readEntry(ByteSink* destination) {
    ByteStream& s = stream();
    const ZipEntryHeader& entry = m_currentEntry;
    const std::int64_t descriptor = entry.hasDataDescriptor() ? ZipEntryFooter::kSize : 0;
    if (destination == nullptr || entry.compressedSize == 0) {
        if (destination != nullptr && digestContents) {
            m_copiedDigest = sha256({});
        }
        s.skip(entry.compressedSize + descriptor);
        return true;
    }
    if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
        m_lastError = ReaderCode::UnsupportedMethod;
        s.skip(entry.compressedSize);
        return false;
    }
    if (m_copier == nullptr) {
        // Files are read ahead on a second core; a caller's stream may not bear two readers.
        m_copier = std::make_unique<EntryCopier>(m_stream, m_directoryFooter.offset, m_dataFile.has_value(),
                                                 digestContents);
    }
    std::uint32_t crc = 0;
    const std::int64_t nextHeader = s.position() + entry.compressedSize + descriptor;
    std::optional<Sha256Digest> digest;
    if (m_copier->copy(entry, nextHeader, *destination, crc, digest) == EntryCopier::Result::TooLarge) {
        m_lastError = ReaderCode::EntryLargerThanDeclared;
        s.skip(descriptor);
        return false;
    }
    s.skip(descriptor);
    if (validateChecksums && crc != entry.checksum) {
        m_lastError = ReaderCode::VerificationFailed;
        return false;
    }
    m_copiedDigest = digest;
    return true;
}

bool ZipReader::readHeader() {
    ByteStream& s = stream();
    if (s.position() >= m_directoryFooter.offset) {
        m_lastError = ReaderCode::NoMoreEntries;
        return false;
    }
    ++m_index;
    m_headerOffset = s.position();
    m_currentEntry = readRecord<ZipEntryHeader>(s);
    if (!m_currentEntry.isValid()) {
        m_currentEntry = {};
        m_lastError = ReaderCode::EntryCorrupt;
        return false;
    }
    const std::vector<std::uint8_t> name = s.readBytes(m_currentEntry.nameLength);
    m_currentName = trim(m_currentEntry.hasUtf8Name() ? decodeUtf8(name) : decodeCodePage437(name));
    m_currentExtra = s.readBytes(m_currentEntry.extraLength);
    return findEntryFooter();
}

bool ZipReader::findEntryFooter() {
    if (!m_currentEntry.hasDataDescriptor() || m_currentEntry.compressedSize != 0) {
        return true;
    }
    ByteStream& s = stream();
    const std::int64_t dataStart = s.position();
    if (m_footerSearchFrom >= 0 && dataStart >= m_footerSearchFrom && dataStart <= m_footerFoundAt) {
        s.setPosition(m_footerFoundAt);
    } else if (seekSignature(s, kEntryFooterSignature)) {
        m_footerSearchFrom = dataStart;
        m_footerFoundAt = s.position();
    } else {
        m_lastError = ReaderCode::EntryCorrupt;
        return false;
    }
    const auto footer = readRecord<ZipEntryFooter>(s);
    if (!footer.isValid() || footer.compressedSize == 0) {
        m_lastError = ReaderCode::EntryCorrupt;
        return false;
    }
    m_currentEntry.compressedSize = footer.compressedSize;
    m_currentEntry.uncompressedSize = footer.uncompressedSize;
    m_currentEntry.checksum = footer.checksum;
    s.setPosition(dataStart);
    return true;
}

bool ZipReader::loadDirectoryFooter() {
    ByteStream& s = stream();
    if (!findDirectoryFooter(s) || !readDirectoryFooter(s, m_directoryFooter)) {
        return false;
    }
    m_archiveComment = s.readBytes(m_directoryFooter.commentLength);
    m_isEmpty = s.length() == m_directoryFooter.commentLength + ZipDirectoryFooter::kSize;
    return m_directoryFooter.offset > ZipDirectoryFooter::kSize || m_isEmpty;
}

// The last signature within the window wins. A file shorter than the window without any signature
// ends positioned at 0 with true; the record check then rejects it.
bool ZipReader::findDirectoryFooter(ByteStream& stream) {
    const std::int64_t length = stream.length();
    const std::int64_t start = std::max<std::int64_t>(0, length - kFooterWindow);
    stream.setPosition(start);
    if (stream.eof()) {
        return false;
    }
    // One read of the window, searched from its end, finds what a forward scan's last hit would.
    const std::vector<std::uint8_t> window = stream.readBytes(static_cast<std::size_t>(length - start));
    const std::array<std::uint8_t, 4> pattern = {0x50, 0x4B, 0x05, 0x06};
    const auto found = std::find_end(window.begin(), window.end(), pattern.begin(), pattern.end());
    std::int64_t last = 0;
    if (found != window.end()) {
        last = start + (found - window.begin());
        // Past the last signature the stream is at its end: no room for a record.
        if (last + 4 >= length) {
            return false;
        }
    }
    if (last == 0 && length >= kFooterWindow) {
        return false;
    }
    stream.setPosition(last);
    return true;
}

bool ZipReader::readDirectoryFooter(ByteStream& stream, ZipDirectoryFooter& footer) {
    footer = readRecord<ZipDirectoryFooter>(stream);
    const std::int64_t after = stream.position();
    return footer.isValid() && after + footer.commentLength == stream.length() &&
           footer.thisRecordCount <= footer.recordCount && footer.firstDisk <= footer.thisDisk &&
           after - ZipDirectoryFooter::kSize - footer.directorySize == footer.offset;
}

}  // namespace plugwell::PKZip
