#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/EntryWalk.h"
#include "zip/ExtractedDigests.h"
#include "zip/ExtractionProgress.h"

// Extracting a whole archive into a folder.
namespace plugwell::PKZip {

// Extracts every entry under extractTo (created if missing) and returns one item per entry, in
// archive order: the file of a file entry, the folder of a directory entry or of a file entry
// whose path is a folder. No item is ever placed outside extractTo and no link on the way is
// followed. Raises ZipException, zlib::zlibException, or a Failure (a path component that is not a
// folder: "'name' is not a directory!"); what was extracted before stays on disk. With `progress`,
// each entry done is reported against the archive's declared size, and a cancel raises a Failure
// with the cause Cancelled before an entry or between the chunks of a long one (the entry's partial
// file stays too). With `digests`, the SHA-256 of every file written is taken on the way and
// recorded there (hashing on the cores that decode). `alongside` (may be null) is handed every
// entry of the same walk too, with the same data (see ArchiveTree's TreeReading).
std::vector<std::filesystem::path> readZip(const std::filesystem::path& zipFile,
                                           const std::filesystem::path& extractTo, bool overwrite,
                                           bool verifyCRC, ExtractionProgress* progress = nullptr,
                                           ExtractedDigests* digests = nullptr,
                                           EntryHandler* alongside = nullptr);

// The item for an entry name under root, with the folders on the way created. None when root is
// not a folder or the name has a component no item can be formed for.
std::optional<std::filesystem::path> createRelativePath(const std::optional<std::filesystem::path>& root,
                                                        const std::string& path);

// The name with every reserved character (":" and NUL) replaced by "_".
std::string normalizeFilename(std::string name);

}  // namespace plugwell::PKZip
