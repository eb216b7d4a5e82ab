/*
 * Turns entry names into cleaned path components and drives the single walk that extraction and
 * inspection both use. walkEntries checks each name and asks the handler for a sink. It then lets
 * the reader copy or skip the data and reports back to the handler before moving on.
 */
#include "zip/EntryWalk.h"

#include "zip/ReadZip.h"

namespace plugwell::PKZip {

namespace {

// The longest file name HFS+, APFS and the common Linux file systems accept, in bytes.
constexpr std::size_t kMaxComponentLength = 255;

}  // namespace

std::optional<std::vector<std::string>> entryPathComponents(std::string_view name) {
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const bool last = slash == std::string_view::npos;
        std::string component =
            normalizeFilename(std::string(name.substr(start, last ? slash : slash - start)));
        // The checks apply to the cleaned component, so a name that cleans to ".." is refused too.
        if (component == "." || component == ".." || component.size() > kMaxComponentLength) {
            return std::nullopt;
        }
        if (last) {
            components.push_back(std::move(component));
            return components;
        }
        if (!component.empty()) {
            components.push_back(std::move(component));
        }
        start = slash + 1;
    }
}

void walkEntries(ZipReader& reader, EntryHandler& handler) {
    while (reader.lastError() == ReaderCode::None) {
        const std::optional<std::vector<std::string>> components = entryPathComponents(reader.currentName());
        if (!components) {
            throw ZipException(ReaderCode::IllegalFileName);
        }
        const WalkEntry entry{reader, *components};
        ByteSink* sink = handler.begin(entry);
        if (entry.isFolder()) {
            sink = nullptr;
        }
        // The last entry ends the walk with -202 after its data was read in full.
        const bool read = reader.moveNext(sink) || reader.lastError() == ReaderCode::NoMoreEntries;
        handler.end(read);
    }
    if (reader.lastError() != ReaderCode::NoMoreEntries) {
        throw ZipException(reader.lastError(), reader.lastErrorMessage());
    }
}

}  // namespace plugwell::PKZip
