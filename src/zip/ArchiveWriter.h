#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/File.h"
#include "zip/Sha256.h"

namespace plugwell::PKZip {

// Writes a ZIP archive front to back into a file opened for writing: each entry's local header,
// its data, and the central directory at the end. The output depends on nothing but what is
// given (fixed entry times, no extra fields beyond ZIP64 ones), so the same entries give the same
// bytes. No data descriptors, which the reader refuses: a header's CRC-32 and sizes are filled in
// once its data is written. ZIP64 records appear only where a size, an offset or the count need
// them. Failures of the file raise a Failure naming `archiveName`.
class ArchiveWriter {
public:
    // Gives up to buffer.size() bytes of an entry's data, 0 at the end.
    using Source = std::function<std::size_t(std::span<std::uint8_t> buffer)>;

    ArchiveWriter(File& file, std::string archiveName);

    // A folder entry; `name` ends in '/'.
    void addFolder(const std::string& name);
    // An entry stored without compression (the package's mimetype).
    void addStored(const std::string& name, std::span<const std::uint8_t> data);
    // A deflated entry whose data `source` gives, `size` bytes, read in pieces so that memory
    // stays bounded whatever the size. `mode` holds the Unix permission bits. Returns the SHA-256
    // of the data. Raises a Failure when the source gives other than `size` bytes (the file
    // changed while it was read).
    Sha256Digest addDeflated(const std::string& name, std::uint64_t size, unsigned mode,
                             const Source& source);
    // Writes the central directory and the end records.
    void finish();

private:
    struct Written {
        std::string name;
        std::uint16_t method = 0;
        std::uint32_t crc = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0;
        std::uint64_t offset = 0;
        std::uint32_t mode = 0;
    };

    void write(std::span<const std::uint8_t> data);
    std::uint64_t writeHeader(const Written& entry, bool zip64);
    void fillHeader(std::uint64_t headerOffset, const Written& entry, bool zip64);
    void writeDirectoryRecord(const Written& entry);

    File& m_file;
    std::string m_archiveName;
    std::uint64_t m_offset = 0;
    std::vector<Written> m_entries;
};

}  // namespace plugwell::PKZip
