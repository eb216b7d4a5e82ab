#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/ByteStream.h"
#include "zip/ZipReader.h"

// The one walk over an archive's entries that extraction and inspection both drive, so that what
// one accepts the other accepts too.
namespace plugwell::PKZip {

// The cleaned components an entry name stands for under the destination; the last one is empty
// when the name denotes a folder (it ends in "/" or is empty after cleaning). None when a
// component is "." or "..", or longer than a file name may be.
std::optional<std::vector<std::string>> entryPathComponents(std::string_view name);

// The entry a walk stands on, before its data is read.
struct WalkEntry {
    const ZipReader& reader;                     // for the entry's name, method, sizes and checksum
    const std::vector<std::string>& components;  // from entryPathComponents
    bool isFolder() const { return components.back().empty(); }
};

// What a walk does with each entry.
class EntryHandler {
public:
    virtual ~EntryHandler() = default;
    // Where the entry's data goes; nullptr skips it. A folder entry's data is skipped whatever
    // this returns.
    virtual ByteSink* begin(const WalkEntry& entry) = 0;
    // The entry's data has been passed; `read` tells whether it was copied and checked in full.
    virtual void end(bool read) = 0;
};

// Walks every entry from the one the reader stands on: refuses a name no item can be formed for
// (ZipException -205), skips the data of folder entries, decodes and checks the rest. Raises
// ZipException for any code but the normal end, and zlib::zlibException for corrupt data.
void walkEntries(ZipReader& reader, EntryHandler& handler);

}  // namespace plugwell::PKZip
