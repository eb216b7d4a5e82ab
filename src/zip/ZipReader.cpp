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
        throw ZipException(m_lastError, lastErrorMessage());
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

void ZipReader::setError(ReaderCode code, const char* message) {
    m_lastError = code;
    m_lastMessage = message;
}

std::string ZipReader::lastErrorMessage() const {
    return m_lastMessage != nullptr ? std::string(m_lastMessage) : formatError(m_lastError);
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
        return false;
    }
    if (!m_isEmpty && !readFirstDirectoryRecord()) {
        return false;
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

// The walk starts at the local header the first central-directory record points to.
bool ZipReader::readFirstDirectoryRecord() {
    ByteStream& s = stream();
    s.setPosition(directoryStart());
    auto first = readRecord<ZipDirectoryHeader>(s);
    if (!first.isValid()) {
        setError(ReaderCode::NotZipped);
        return false;
    }
    const bool far = first.offset == kZip64Value;
    s.skip(first.nameLength);
    if (!first.readZip64(s.readBytes(first.extraLength)) ||
        (far && first.offset > static_cast<std::uint64_t>(s.length()))) {
        setError(ReaderCode::NotZipped, kDamagedZip64Directory);
        return false;
    }
    s.setPosition(static_cast<std::int64_t>(first.offset));
    return true;
}

bool ZipReader::moveNext(ByteSink* destination) {
    m_copiedDigest.reset();
    if (stream().position() >= directoryStart()) {
        setError(ReaderCode::NoMoreEntries);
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
    const std::int64_t descriptor = entry.descriptorSize();
    // Sizes only ZIP64 can give were checked to lie within the archive (see readHeader).
    const auto compressed = static_cast<std::int64_t>(entry.compressedSize);
    if (destination == nullptr || entry.compressedSize == 0) {
        if (destination != nullptr && digestContents) {
            m_copiedDigest = sha256({});
        }
        s.skip(compressed + descriptor);
        // A walk over the headers alone touches a page of the mapping at every entry: let them go.
        s.passed(s.position());
        return true;
    }
    if (entry.method != kMethodStored && entry.method != kMethodDeflate) {
        setError(ReaderCode::UnsupportedMethod);
        s.skip(compressed);
        return false;
    }
    if (m_copier == nullptr) {
        // Files are read ahead on a second core; a caller's stream may not bear two readers.
        m_copier =
            std::make_unique<EntryCopier>(m_stream, directoryStart(), m_dataFile.has_value(), digestContents);
    }
    std::uint32_t crc = 0;
    const std::int64_t nextHeader = s.position() + compressed + descriptor;
    std::optional<Sha256Digest> digest;
    if (m_copier->copy(entry, nextHeader, *destination, crc, digest) == EntryCopier::Result::TooLarge) {
        setError(ReaderCode::EntryLargerThanDeclared);
        s.skip(descriptor);
        return false;
    }
    s.skip(descriptor);
    if (validateChecksums && crc != entry.checksum) {
        setError(ReaderCode::VerificationFailed);
        return false;
    }
    m_copiedDigest = digest;
    return true;
}

bool ZipReader::readHeader() {
    ByteStream& s = stream();
    if (s.position() >= directoryStart()) {
        setError(ReaderCode::NoMoreEntries);
        return false;
    }
    ++m_index;
    m_headerOffset = s.position();
    m_currentEntry = readRecord<ZipEntryHeader>(s);
    if (!m_currentEntry.isValid()) {
        m_currentEntry = {};
        setError(ReaderCode::EntryCorrupt);
        return false;
    }
    const std::vector<std::uint8_t> name = s.readBytes(m_currentEntry.nameLength);
    m_currentName = trim(m_currentEntry.hasUtf8Name() ? decodeUtf8(name) : decodeCodePage437(name));
    m_currentExtra = s.readBytes(m_currentEntry.extraLength);
    if (!m_currentEntry.readZip64(m_currentExtra)) {
        setError(ReaderCode::EntryCorrupt, kDamagedZip64Entry);
        return false;
    }
    if (!findEntryFooter()) {
        return false;
    }
    // A ZIP64 entry's data lies within the archive like any other's; its wide sizes could
    // otherwise carry the walk anywhere.
    const std::int64_t left = std::max<std::int64_t>(0, s.length() - s.position());
    if (m_currentEntry.zip64 && m_currentEntry.compressedSize > static_cast<std::uint64_t>(left)) {
        setError(ReaderCode::EntryCorrupt, kDamagedZip64Entry);
        return false;
    }
    return true;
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
        setError(ReaderCode::EntryCorrupt);
        return false;
    }
    std::array<std::uint8_t, ZipEntryFooter::kZip64Size> bytes{};
    s.read(std::span(bytes).first(static_cast<std::size_t>(m_currentEntry.descriptorSize())));
    const auto footer = ZipEntryFooter::decode(bytes.data(), m_currentEntry.zip64);
    if (!footer.isValid() || footer.compressedSize == 0) {
        setError(ReaderCode::EntryCorrupt);
        return false;
    }
    m_currentEntry.compressedSize = footer.compressedSize;
    m_currentEntry.uncompressedSize = footer.uncompressedSize;
    m_currentEntry.checksum = footer.checksum;
    s.setPosition(dataStart);
    return true;
}

bool ZipReader::loadDirectoryFooter() {
    const auto notZipped = [this](const char* message = nullptr) {
        setError(ReaderCode::NotZipped, message);
        return false;
    };
    ByteStream& s = stream();
    if (!findDirectoryFooter(s)) {
        return notZipped();
    }
    const std::int64_t footerAt = s.position();
    if (!readDirectoryFooter(s, m_directoryFooter)) {
        return notZipped();
    }
    m_archiveComment = s.readBytes(m_directoryFooter.commentLength);
    m_isEmpty = s.length() == m_directoryFooter.commentLength + ZipDirectoryFooter::kSize;
    // The central directory ends where the end record begins, unless ZIP64 end records stand
    // between them: then the locator right before the end record tells where they are.
    const auto end = static_cast<std::uint64_t>(footerAt);
    const bool placed = m_directoryFooter.directorySize <= end &&
                        end - m_directoryFooter.directorySize == m_directoryFooter.offset;
    if (!placed) {
        std::array<std::uint8_t, Zip64DirectoryLocator::kSize> bytes{};
        const std::int64_t locatorAt = footerAt - Zip64DirectoryLocator::kSize;
        const bool located = locatorAt >= 0 && s.readAtOffset(locatorAt, bytes) == bytes.size() &&
                             Zip64DirectoryLocator::decode(bytes.data()).isValid();
        if (!located) {
            // Values that only a ZIP64 end record could hold, and none to be found.
            return notZipped(m_directoryFooter.hasZip64Values() ? kDamagedZip64End : nullptr);
        }
        if (!readZip64DirectoryFooter(locatorAt)) {
            return notZipped(kDamagedZip64End);
        }
    }
    return m_directoryFooter.offset > ZipDirectoryFooter::kSize || m_isEmpty || notZipped();
}

// The ZIP64 end record lies right before its locator, and the central directory right before it.
bool ZipReader::readZip64DirectoryFooter(std::int64_t locatorAt) {
    ByteStream& s = stream();
    std::array<std::uint8_t, Zip64DirectoryLocator::kSize> locatorBytes{};
    s.readAtOffset(locatorAt, locatorBytes);
    const auto locator = Zip64DirectoryLocator::decode(locatorBytes.data());
    if (locatorAt < Zip64DirectoryFooter::kSize ||
        locator.footerOffset > static_cast<std::uint64_t>(locatorAt - Zip64DirectoryFooter::kSize)) {
        return false;
    }
    const auto recordAt = static_cast<std::int64_t>(locator.footerOffset);
    std::array<std::uint8_t, Zip64DirectoryFooter::kSize> recordBytes{};
    s.readAtOffset(recordAt, recordBytes);
    const auto record = Zip64DirectoryFooter::decode(recordBytes.data());
    const auto recordLength = static_cast<std::uint64_t>(locatorAt - recordAt);
    if (!record.isValid() || record.recordSize < Zip64DirectoryFooter::kFixedRecordSize ||
        record.recordSize != recordLength - Zip64DirectoryFooter::kSizeCountedFrom ||
        !m_directoryFooter.readZip64(record)) {
        return false;
    }
    const auto directoryEnd = static_cast<std::uint64_t>(recordAt);
    if (m_directoryFooter.directorySize > directoryEnd ||
        directoryEnd - m_directoryFooter.directorySize != m_directoryFooter.offset) {
        return false;
    }
    // Nothing but the end records: the ZIP64 form of an archive without entries.
    m_isEmpty = m_isEmpty || recordAt == 0;
    return true;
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

// The record itself; where the central directory lies is loadDirectoryFooter's to check.
bool ZipReader::readDirectoryFooter(ByteStream& stream, ZipDirectoryFooter& footer) {
    footer = readRecord<ZipDirectoryFooter>(stream);
    const std::int64_t after = stream.position();
    return footer.isValid() && after + footer.commentLength == stream.length() &&
           footer.thisRecordCount <= footer.recordCount && footer.firstDisk <= footer.thisDisk;
}

}  // namespace plugwell::PKZip
