#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ManifestReader.h"
#include "install/DescriptorReader.h"

namespace plugwell {

// An archive the reader refused: its code (-200 to -205, or zlib's result) and its fixed message.
struct ReaderFailure {
    int code = 0;
    std::string message;
};

// One entry as the walk passed it, with the sizes and CRC-32 its header declares.
struct InspectedEntry {
    std::string name;
    std::uint32_t method = 0;
    std::uint64_t compressedSize = 0;  // ZIP64 sizes are 64-bit
    std::uint64_t size = 0;
    std::uint32_t crc32 = 0;
};

// The first top-level install descriptor of a package, as read.
struct DescriptorSummary {
    std::string entryName;
    InstallDescriptor descriptor;
};

// What walking a whole package as extraction would, writing nothing, found.
struct PackageInspection {
    std::vector<InspectedEntry> entries;   // every entry walked, the failing one last
    std::optional<ReaderFailure> failure;  // the walk stopped here
    // Read only when the walk went through: the manifest (CSXS/manifest.xml) and the descriptor.
    std::optional<Manifest> manifest;
    std::optional<DescriptorSummary> descriptor;
    // Why the manifest or the descriptor could not be summarised (too large, not well-formed).
    std::vector<std::string> notes;
};

// Walks the package with the walk extraction uses, decoding and checking every file entry, and
// reads its manifest and first top-level descriptor with the core's readers. A damaged archive
// ends in `failure`; a file that cannot be opened raises a Failure with the system's text.
PackageInspection inspectPackage(const std::filesystem::path& package);

}  // namespace plugwell
