#include "zip/ZipReader.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "platform/Text.h"
#include "zip/CodePage437.h"
#include "zip/LittleEndian.h"
#include "zip/PKZip.h"

namespace plugwell::PKZip {
namespace fs = std::filesystem;

namespace {

// The longest comment plus the end record: the end record lies within this many bytes of the end.
constexpr std::int64_t kFooterWindow = 65535 + ZipDirectoryFooter::kSize;

// Fixed-size records are read in one piece and taken apart here.
class FieldReader {
public:
    explicit FieldReader(std::span<const std::uint8_t> bytes) : m_bytes(bytes) {}
    std::uint16_t u16() {
        const std::uint16_t value = littleEndian16(&m_bytes[m_at]);
        m_at += 2;
        return value;
    }
    std::uint32_t u32() {
        const std::uint32_t value = littleEndian32(&m_bytes[m_at]);
        m_at += 4;
        return value;
    }

private:
    std::span<const std::uint8_t> m_bytes;
    std::size_t m_at = 0;
};

// Bytes missing at the end of the stream read as 0, so a cut-off record fails its signature check.
template <std::size_t N>
std::array<std::uint8_t, N> readRecord(ByteStream& stream) {
    std::array<std::uint8_t, N> bytes{};
    stream.read(bytes);
    return bytes;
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

ZipReader::ZipReader(const fs::path& file) : mDataFile(file) {
    open(std::make_shared<FileStream>(file));
}

ZipReader::ZipReader(std::vector<std::uint8_t> data)
    : mData(std::make_shared<const std::vector<std::uint8_t>>(std::move(data))) {
    open(std::make_shared<MemoryStream>(mData));
}

ZipReader::~ZipReader() {
    ZipReader::Close();
}

void ZipReader::open(std::shared_ptr<ByteStream> stream) {
    if (stream == nullptr) {
        throw std::invalid_argument("ZipReader needs a stream");
    }
    mStream = std::move(stream);
    if (!resetTo(0)) {
        throw ZipException(mLastError);
    }
}

void ZipReader::Close() {
    // Dropping the last reference closes a stream the reader opened; a caller's stream stays open.
    m_copier.reset();
    mStream.reset();
    mData.reset();
    mDataFile.reset();
}

ByteStream& ZipReader::stream() {
    if (mStream == nullptr) {
        throw std::logic_error("the archive has been closed");
    }
    return *mStream;
}

std::optional<LocalDateTime> ZipReader::CurrentModificationDate() const {
    if (mIndex == -1) {
        return std::nullopt;
    }
    return ConvertDate(mCurrentEntry.ModDate, mCurrentEntry.ModTime);
}

LocalDateTime ZipReader::ConvertDate(std::uint16_t date, std::uint16_t time) {
    return {1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
            time >> 11,         (time >> 5) & 0x3F, (time & 0x1F) * 2};
}

bool ZipReader::Reset(std::int64_t index) {
    return resetTo(index);
}

bool ZipReader::resetTo(std::int64_t index) {
    mIndex = -1;
    mCurrentExtra.clear();
    mCurrentEntry = {};
    mCurrentName.clear();
    if (!GetDirectoryFooter()) {
        mLastError = ReaderCode::NotZipped;
        return false;
    }
    ByteStream& s = stream();
    s.setPosition(mDirectoryFooter.Offset);
    if (!mIsEmpty) {
        ZipDirectoryHeader first;
        if (!ReadDirectoryHeader(s, first)) {
            mLastError = ReaderCode::NotZipped;
            return false;
        }
        s.setPosition(first.Offset);
    }
    for (;;) {
        if (!MoveNext(nullptr)) {
            return (index == -1 || mIsEmpty) && mLastError == ReaderCode::NoMoreEntries;
        }
        if (index >= 0 && mIndex >= index) {
            return true;
        }
    }
}

bool ZipReader::MoveNext(ByteSink* destination) {
    m_copiedDigest.reset();
    if (stream().position() >= mDirectoryFooter.Offset) {
        mLastError = ReaderCode::NoMoreEntries;
        return false;
    }
    if (!ReadEntry(destination)) {
        return false;
    }
    return ReadHeader();
}

bool ZipReader::ReadEntry(ByteSink* destination) {
    ByteStream& s = stream();
    const ZipEntryHeader& entry = mCurrentEntry;
    const std::int64_t descriptor = (entry.Flag & kFlagDataDescriptor) != 0 ? ZipEntryFooter::kSize : 0;
    if (destination == nullptr || entry.CompressedSize == 0) {
        if (destination != nullptr && DigestContents) {
            m_copiedDigest = sha256({});
        }
        s.skip(entry.CompressedSize + descriptor);
        return true;
    }
    if (entry.Method != kMethodStored && entry.Method != kMethodDeflate) {
        mLastError = ReaderCode::UnsupportedMethod;
        s.skip(entry.CompressedSize);
        return false;
    }
    if (m_copier == nullptr) {
        // Files are read ahead on a second core; a caller's stream may not bear two readers.
        m_copier = std::make_unique<EntryCopier>(mStream, mDirectoryFooter.Offset, mDataFile.has_value(),
                                                 DigestContents);
    }
    std::uint32_t crc = 0;
    const std::int64_t nextHeader = s.position() + entry.CompressedSize + descriptor;
    std::optional<Sha256Digest> digest;
    if (m_copier->copy(entry, nextHeader, *destination, crc, digest) == EntryCopier::Result::TooLarge) {
        mLastError = ReaderCode::EntryLargerThanDeclared;
        s.skip(descriptor);
        return false;
    }
    s.skip(descriptor);
    if (ValidateChecksums && crc != entry.Checksum) {
        mLastError = ReaderCode::VerificationFailed;
        return false;
    }
    m_copiedDigest = digest;
    return true;
}

bool ZipReader::ReadHeader() {
    ByteStream& s = stream();
    if (s.position() >= mDirectoryFooter.Offset) {
        mLastError = ReaderCode::NoMoreEntries;
        return false;
    }
    ++mIndex;
    m_headerOffset = s.position();
    if (!ReadEntryHeader(s, mCurrentEntry)) {
        mCurrentEntry = {};
        mLastError = ReaderCode::EntryCorrupt;
        return false;
    }
    const std::vector<std::uint8_t> name = s.readBytes(mCurrentEntry.FilenameLength);
    mCurrentName =
        trim((mCurrentEntry.Flag & kFlagUtf8Name) != 0 ? decodeUtf8(name) : decodeCodePage437(name));
    mCurrentExtra = s.readBytes(mCurrentEntry.ExtraLength);
    return FindEntryFooter();
}

bool ZipReader::FindEntryFooter() {
    if ((mCurrentEntry.Flag & kFlagDataDescriptor) == 0 || mCurrentEntry.CompressedSize != 0) {
        return true;
    }
    ByteStream& s = stream();
    const std::int64_t dataStart = s.position();
    if (m_footerSearchFrom >= 0 && dataStart >= m_footerSearchFrom && dataStart <= m_footerFoundAt) {
        s.setPosition(m_footerFoundAt);
    } else if (SeekSignature(s, kEntryFooterSignature)) {
        m_footerSearchFrom = dataStart;
        m_footerFoundAt = s.position();
    } else {
        mLastError = ReaderCode::EntryCorrupt;
        return false;
    }
    ZipEntryFooter footer;
    if (!ReadEntryFooter(s, footer)) {
        mLastError = ReaderCode::EntryCorrupt;
        return false;
    }
    mCurrentEntry.CompressedSize = footer.CompressedSize;
    mCurrentEntry.UncompressedSize = footer.UncompressedSize;
    mCurrentEntry.Checksum = footer.Checksum;
    s.setPosition(dataStart);
    return true;
}

bool ZipReader::GetDirectoryFooter() {
    ByteStream& s = stream();
    if (!FindDirectoryFooter(s) || !ReadDirectoryFooter(s, mDirectoryFooter)) {
        return false;
    }
    mArchiveComment = s.readBytes(mDirectoryFooter.CommentLength);
    mIsEmpty = s.length() == mDirectoryFooter.CommentLength + ZipDirectoryFooter::kSize;
    return mDirectoryFooter.Offset > ZipDirectoryFooter::kSize || mIsEmpty;
}

// The last signature within the window wins. A file shorter than the window without any signature
// ends positioned at 0 with true; the record check then rejects it.
bool ZipReader::FindDirectoryFooter(ByteStream& stream) {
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

bool ZipReader::ReadDirectoryFooter(ByteStream& stream, ZipDirectoryFooter& footer) {
    const auto bytes = readRecord<ZipDirectoryFooter::kSize>(stream);
    FieldReader r(bytes);
    footer.Signature = r.u32();
    footer.ThisDisk = r.u16();
    footer.FirstDisk = r.u16();
    footer.ThisRecordCount = r.u16();
    footer.RecordCount = r.u16();
    footer.DirectorySize = r.u32();
    footer.Offset = r.u32();
    footer.CommentLength = r.u16();
    const std::int64_t after = stream.position();
    return footer.Signature == kDirectoryFooterSignature && after + footer.CommentLength == stream.length() &&
           footer.ThisRecordCount <= footer.RecordCount && footer.FirstDisk <= footer.ThisDisk &&
           after - ZipDirectoryFooter::kSize - footer.DirectorySize == footer.Offset;
}

bool ZipReader::ReadDirectoryHeader(ByteStream& stream, ZipDirectoryHeader& header) {
    const auto bytes = readRecord<ZipDirectoryHeader::kSize>(stream);
    FieldReader r(bytes);
    header.Signature = r.u32();
    header.VersionMadeBy = r.u16();
    header.VersionNeeded = r.u16();
    header.Flag = r.u16();
    header.Method = r.u16();
    header.ModTime = r.u16();
    header.ModDate = r.u16();
    header.Checksum = r.u32();
    header.CompressedSize = r.u32();
    header.UncompressedSize = r.u32();
    header.FilenameLength = r.u16();
    header.ExtraLength = r.u16();
    header.CommentLength = r.u16();
    header.DiskNumber = r.u16();
    header.InternalAttributes = r.u16();
    header.ExternalAttributes = r.u32();
    header.Offset = r.u32();
    return header.Signature == kDirectoryHeaderSignature;
}

bool ZipReader::ReadEntryFooter(ByteStream& stream, ZipEntryFooter& footer) {
    const auto bytes = readRecord<ZipEntryFooter::kSize>(stream);
    FieldReader r(bytes);
    footer.Signature = r.u32();
    footer.Checksum = r.u32();
    footer.CompressedSize = r.u32();
    footer.UncompressedSize = r.u32();
    return footer.Signature == kEntryFooterSignature && footer.CompressedSize != 0;
}

bool ZipReader::ReadEntryHeader(ByteStream& stream, ZipEntryHeader& header) {
    const auto bytes = readRecord<ZipEntryHeader::kSize>(stream);
    FieldReader r(bytes);
    header.Signature = r.u32();
    header.VersionNeeded = r.u16();
    header.Flag = r.u16();
    header.Method = r.u16();
    header.ModTime = r.u16();
    header.ModDate = r.u16();
    header.Checksum = r.u32();
    header.CompressedSize = r.u32();
    header.UncompressedSize = r.u32();
    header.FilenameLength = r.u16();
    header.ExtraLength = r.u16();
    return header.Signature == kEntryHeaderSignature;
}

}  // namespace plugwell::PKZip
