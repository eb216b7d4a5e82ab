#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/WellKnownFolders.h"

namespace plugwell {

namespace PKZip {
class ExtractedDigests;
}

// What an install placed, kept beside the extensions it installed so that a removal can take
// away what the install put elsewhere, and a second install of the same version can tell that
// nothing needs doing. A record is data: it is read, checked against the rules for where an
// install may write, and compared with the disk; nothing in it is ever run or followed.

// One entry of a placed item: the item itself (empty `relative`) or what a folder holds.
struct RecordedEntry {
    std::string relative;  // "/"-separated path inside the item
    enum class Kind { File, Folder, Link } kind = Kind::File;
    std::uint64_t size = 0;  // files
    std::string sha256;      // files, lower-case hex
    std::string linkTarget;  // links
    bool operator==(const RecordedEntry&) const = default;
};

// One item an install put in place: the extension folder, or a file or folder a descriptor placed.
struct RecordedItem {
    std::filesystem::path path;
    bool extension = false;              // the extension folder itself
    std::vector<RecordedEntry> entries;  // the item first, then what it holds, in name order
};

struct InstallRecord {
    std::string packageFile;    // the package's file name
    std::string packageSha256;  // lower-case hex, "" when it could not be read
    std::string bundleId;
    std::string version;
    ExtensionScope scope = ExtensionScope::System;
    std::string time;  // UTC, "2026-12-13T17:20:00Z"
    std::vector<RecordedItem> items;

    // The extension folder's item, if the record has one.
    const RecordedItem* extensionItem() const;
};

// Library/Application Support/Plugwell/Receipts of the scope.
std::filesystem::path receiptsFolder(const WellKnownFolders& folders, ExtensionScope scope);
// <receipts folder>/<bundle id>.json
std::filesystem::path recordFile(const WellKnownFolders& folders, ExtensionScope scope,
                                 const std::string& bundleId);

// Describes the item at `onDisk` (never following a link) as it will stand at `placedAt`, with the
// SHA-256 of every file: the one `known` holds for a file unchanged since its extraction wrote it,
// else read from the file. Throws a Failure when it cannot be read.
RecordedItem recordItem(const std::filesystem::path& onDisk, const std::filesystem::path& placedAt,
                        bool extension, const PKZip::ExtractedDigests* known = nullptr);
// What differs between the item on the disk and its record, one line each ("" lines never):
// empty when it is exactly as recorded. A missing item is one difference.
std::vector<std::string> itemDifferences(const RecordedItem& item);

// The entries of `item` that describe `path` (the item itself or something it holds), as a record
// of `path` alone would have them; none when `path` is not the item nor inside it.
std::optional<std::vector<RecordedEntry>> entriesAt(const RecordedItem& item,
                                                    const std::filesystem::path& path);
// Replaces what `item` records at `path` (inside it) by `entries` (as recordItem gives them for `path`).
void replaceEntriesAt(RecordedItem& item, const std::filesystem::path& path,
                      const std::vector<RecordedEntry>& entries);

std::string recordJson(const InstallRecord& record);
// Throws a Failure (Cause::BadPackage) naming what is wrong when the text is not a record.
InstallRecord parseRecord(std::string_view text);

// A record as found on the disk for a bundle id and scope.
struct RecordRead {
    std::optional<InstallRecord> record;  // none: no record, or one that cannot be used
    std::string problem;                  // why a record that is there cannot be used ("" otherwise)
};

// Reads the record of `bundleId` in `scope` and checks it: it must parse, name this bundle id and
// scope, hold the extension folder directly in the scope's extensions folder, and name only items
// an install may write (the confinement rules; `hostFolders` are the installed hosts' folders).
// A missing record is no problem.
RecordRead readRecord(const WellKnownFolders& folders, ExtensionScope scope, const std::string& bundleId,
                      const std::vector<std::filesystem::path>& hostFolders);

// "2026-12-13T17:20:00Z" for now.
std::string recordTimeNow();
// The SHA-256 of a file, lower-case hex; throws a Failure when it cannot be read, or with the
// cause Cancelled once `stop` (may be null) is set.
std::string fileSha256(const std::filesystem::path& file, const std::atomic<bool>* stop = nullptr);

}  // namespace plugwell
