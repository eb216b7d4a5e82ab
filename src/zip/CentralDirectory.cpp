/*
 * Scans an archive's central directory record by record. Local headers are read only when an
 * entry's data is wanted. eachDirectoryRecord buffers the directory in blocks, checks each record
 * and its ZIP64 values, and hands the record with its name to a callback that may stop the scan.
 * listsEntry matches names the way extraction cleans them. readEntry finds a named entry, reads
 * its local header for the data offset, decodes the data whole and checks its CRC-32 against the
 * directory.
 */
#include "zip/CentralDirectory.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/Text.h"
#include "zip/EntryWalk.h"
#include "zip/ReadZip.h"
#include "zip/WholeEntry.h"
#include "zip/ZipReader.h"

namespace plugwell::PKZip {

namespace {

constexpr std::size_t kReadSize = 256u << 10;

}  // namespace

void eachDirectoryRecord(
    ByteStream& archive, const ZipDirectoryFooter& footer,
    const std::function<bool(const ZipDirectoryHeader&, std::span<const std::uint8_t>)>& visit) {
    // Holds the directory bytes read but not yet visited, from `at` on; the bytes before `at` are
    // dropped at the next refill.
    std::vector<std::uint8_t> buffer;
    // The reader placed the directory within the archive.
    auto next = static_cast<std::int64_t>(footer.offset);  // where the unread part of the directory starts
    const std::int64_t end = next + static_cast<std::int64_t>(footer.directorySize);
    const auto length = static_cast<std::uint64_t>(archive.length());
    std::size_t at = 0;
    for (std::uint64_t record = 0; record < footer.recordCount; ++record) {
        // Keep at least one whole record (with its variable parts) in the buffer.
        const auto need = [&](std::size_t count) {
            // For example, with 40 unvisited bytes and a 100-byte record needed, the 40 move to
            // the front and up to kReadSize more are appended; a read of zero bytes ends the
            // refill.
            while (buffer.size() - at < count && next < end) {
                buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(at));
                at = 0;
                const std::size_t old = buffer.size();
                buffer.resize(old + static_cast<std::size_t>(std::min<std::int64_t>(end - next, kReadSize)));
                // Reading by offset leaves the archive's position alone; a short read at the
                // archive's end is trimmed off by the resize below.
                const std::size_t got = archive.readAtOffset(next, std::span(buffer).subspan(old));
                buffer.resize(old + got);
                if (got == 0) {
                    break;
                }
                next += static_cast<std::int64_t>(got);
            }
            return buffer.size() - at >= count;
        };
        // The fixed part is decoded first because the record's whole size is known only from the
        // decoded fixed part.
        if (!need(ZipDirectoryHeader::kSize)) {
            return;
        }
        ZipDirectoryHeader header = ZipDirectoryHeader::decode(&buffer[at]);
        const std::size_t size = header.recordSize();
        if (!header.isValid() || !need(size)) {
            return;
        }
        // Values only ZIP64 can give lie within the archive, as the walk's do.
        if (!header.readZip64(std::span(&buffer[at] + header.extraOffset(), header.extraLength)) ||
            (header.offset > kZip64Value && header.offset >= length) ||
            (header.compressedSize > kZip64Value && header.compressedSize > length)) {
            return;
        }
        // The name span points into `buffer` and stays valid only during this call, since the next
        // refill may move or erase those bytes.
        if (!visit(header, std::span(&buffer[at] + ZipDirectoryHeader::kSize, header.nameLength))) {
            return;
        }
        at += size;
    }
}

bool listsEntry(const std::filesystem::path& zipFile, std::string_view path) {
    ZipReader reader(zipFile);
    return listsEntry(reader, path);
}

bool listsEntry(ZipReader& reader, std::string_view path) {
    bool found = false;
    // With no '/', rfind gives npos and npos + 1 wraps to 0, so the whole path is the last
    // component; "docs/a.txt" gives "a.txt".
    const std::string_view wantedLast = path.substr(path.rfind('/') + 1);
    eachDirectoryRecord(
        reader.archive(), reader.directoryFooter(), [&](const ZipDirectoryHeader&, auto name) {
            const std::string_view raw(reinterpret_cast<const char*>(name.data()), name.size());
            // Cleaning keeps a name's last component but for the characters it
            // replaces one for one, so only a name whose last component matches can
            // clean to `path`: the others are passed over without being cleaned.
            const std::string_view last = raw.substr(raw.rfind('/') + 1);
            if (last.size() != wantedLast.size() ||
                !equalsIgnoringCase(normalizeFilename(std::string(last)), wantedLast)) {
                return true;
            }
            // A name refused by entryPathComponents is never extracted, so it never matches.
            const std::optional<std::vector<std::string>> components = entryPathComponents(raw);
            if (components) {
                std::string joined;
                for (const std::string& component : *components) {
                    if (!joined.empty()) {
                        joined += '/';
                    }
                    joined += component;
                }
                // A folder's empty last component makes the join end in '/', so "a/" joins back to
                // "a/".
                found = equalsIgnoringCase(joined, path);
            }
            return !found;
        });
    return found;
}

std::optional<std::string> readEntry(const std::filesystem::path& zipFile, std::string_view path,
                                     std::size_t limit) {
    ZipReader reader(zipFile);
    // Every record named exactly `path` overwrites these, so the last such record in the directory
    // wins.
    std::optional<EntryKey> found;
    std::uint32_t crc = 0;
    std::uint64_t header = 0;
    eachDirectoryRecord(
        reader.archive(), reader.directoryFooter(), [&](const ZipDirectoryHeader& record, auto name) {
            if (std::string_view(reinterpret_cast<const char*>(name.data()), name.size()) == path) {
                // dataOffset starts at 0 and is set below from the local header, whose name and
                // extra lengths may differ from the directory's.
                found = EntryKey{0, record.method, record.compressedSize, record.uncompressedSize};
                crc = record.checksum;
                header = record.offset;
            }
            return true;
        });
    // The size limit and the decodesWhole check come before any data is read.
    if (!found || found->uncompressedSize > limit || !found->decodesWhole()) {
        return std::nullopt;
    }
    std::array<std::uint8_t, ZipEntryHeader::kSize> bytes{};
    ByteStream& archive = reader.archive();
    const auto headerAt = static_cast<std::int64_t>(header);
    if (archive.readAtOffset(headerAt, bytes) != bytes.size()) {
        return std::nullopt;
    }
    const ZipEntryHeader local = ZipEntryHeader::decode(bytes.data());
    if (!local.isValid()) {
        return std::nullopt;
    }
    found->dataOffset = local.dataOffset(headerAt);
    WholeInflater inflater;
    InputBuffer input;
    const DecodedEntry decoded = decodeWhole(archive, *found, inflater, input, false);
    // Anything but a full decode, or a CRC-32 different from the directory record's, gives none.
    if (decoded.status != DecodedEntry::Status::Done || decoded.crc != crc) {
        return std::nullopt;
    }
    const std::span<const std::uint8_t> text = decoded.bytes();
    return std::string(text.begin(), text.end());
}

}  // namespace plugwell::PKZip
