#include "zip/ReadZip.h"

#include <algorithm>
#include <system_error>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "zip/ByteStream.h"
#include "zip/CancellableSink.h"
#include "zip/DeclaredSize.h"
#include "zip/EntryWalk.h"
#include "zip/UnixModes.h"
#include "zip/ZipReader.h"

namespace plugwell::PKZip {
namespace fs = std::filesystem;

namespace {

// A folder of its own: a link to a folder does not count.
bool isRealFolder(const fs::path& path) {
    std::error_code error;
    const std::optional<FileInfo> status = linkStatusOf(path, error);
    return status && status->isFolder();
}

// Enters the child folder `name` of `parent`, creating it when missing; never follows a link.
fs::path enterFolder(const fs::path& parent, const std::string& name) {
    fs::path child = parent / name;
    std::error_code error;
    if (const std::optional<FileInfo> status = linkStatusOf(child, error)) {
        if (!status->isFolder()) {
            throw Failure(Cause::FileSystem, "'" + name + "' is not a directory!");
        }
        return child;
    }
    if (error != std::errc::no_such_file_or_directory) {
        throwSystemError("cannot examine the folder", child, error);
    }
    if (!makeFolder(child, error)) {
        // Someone else may have made it in the meantime; only a real folder is acceptable.
        const bool exists = error == std::errc::file_exists;
        if (!exists || !isRealFolder(child)) {
            if (exists) {
                throw Failure(Cause::FileSystem, "'" + name + "' is not a directory!");
            }
            throwSystemError("cannot create the folder", child, error);
        }
    }
    return child;
}

// The item for an entry's components under root, with the folders on the way created.
fs::path placeEntry(const fs::path& root, const std::vector<std::string>& components) {
    fs::path current = root;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        current = enterFolder(current, components[i]);
    }
    const std::string& last = components.back();
    return last.empty() ? current : current / last;
}

// Writes each file entry to its item; folder entries and files whose item is a folder already
// only make their folders.
class Extraction : public EntryHandler {
public:
    Extraction(const fs::path& root, bool overwrite,
               std::unordered_map<std::int64_t, std::uint32_t> executable, ExtractionProgress* progress,
               std::uint64_t total, const ZipReader& reader, ExtractedDigests* digests)
        : m_root(root),
          m_overwrite(overwrite),
          m_executable(std::move(executable)),
          m_progress(progress),
          m_total(total),
          m_reader(reader),
          m_digests(digests) {}

    ByteSink* begin(const WalkEntry& entry) override {
        if (m_progress) {
            if (m_progress->cancelled()) {
                throw operationCancelled();
            }
            m_entrySize = entry.reader.currentUncompressedSize();
        }
        std::error_code error;
        if (!fs::is_directory(m_root, error)) {
            throw ZipException(ReaderCode::IllegalFileName);
        }
        m_item = placeEntry(m_root, entry.components);
        // A name that cleans to nothing stands for the root itself, which the caller chose.
        if (m_item == m_root || isRealFolder(m_item)) {
            return nullptr;
        }
        const auto bits = m_executable.find(entry.reader.currentHeaderOffset());
        m_output.emplace(m_item, m_overwrite, 0666 | (bits == m_executable.end() ? 0 : bits->second));
        // An earlier entry's record of this file no longer holds, whatever becomes of this one.
        if (m_digests != nullptr) {
            m_digests->forget(m_output->info());
        }
        if (m_progress) {
            m_cancellable.emplace(*m_output, *m_progress);
            return &*m_cancellable;
        }
        return &*m_output;
    }

    void end(bool read) override {
        m_cancellable.reset();
        if (m_output) {
            const std::optional<Sha256Digest>& digest = m_reader.copiedDigest();
            std::optional<FileInfo> written;
            if (m_digests != nullptr && read && digest) {
                written = m_output->info();
            }
            m_output->close();
            m_output.reset();
            if (written) {
                m_digests->record(*written, *digest);
            }
        }
        m_items.push_back(m_item);
        if (m_progress) {
            // A damaged archive's last entry may yield less than it declares; never past the total
            // (nor round it, with ZIP64 sizes).
            m_done = m_entrySize > m_total - m_done ? m_total : m_done + m_entrySize;
            m_progress->entryDone(m_done, m_total);
        }
    }

    std::vector<fs::path> takeItems() { return std::move(m_items); }

private:
    fs::path m_root;
    bool m_overwrite;
    // Executable bits by the offset of the entry's local header.
    std::unordered_map<std::int64_t, std::uint32_t> m_executable;
    fs::path m_item;
    std::optional<FileSink> m_output;
    std::optional<CancellableSink> m_cancellable;
    std::vector<fs::path> m_items;
    ExtractionProgress* m_progress;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::uint64_t m_entrySize = 0;
    const ZipReader& m_reader;
    ExtractedDigests* m_digests;
};

// Hands each entry to extraction and to a second handler, and the data to both their sinks.
class BothSinks : public ByteSink {
public:
    void write(std::span<const std::uint8_t> data) override {
        first->write(data);
        second->write(data);
    }
    ByteSink* first = nullptr;
    ByteSink* second = nullptr;
};

class BothHandlers : public EntryHandler {
public:
    BothHandlers(EntryHandler& first, EntryHandler& second) : m_first(first), m_second(second) {}
    ByteSink* begin(const WalkEntry& entry) override {
        m_sinks.first = m_first.begin(entry);
        m_sinks.second = m_second.begin(entry);
        if (m_sinks.first == nullptr || m_sinks.second == nullptr) {
            return m_sinks.first != nullptr ? m_sinks.first : m_sinks.second;
        }
        return &m_sinks;
    }
    void end(bool read) override {
        m_first.end(read);
        m_second.end(read);
    }

private:
    EntryHandler& m_first;
    EntryHandler& m_second;
    BothSinks m_sinks;
};

}  // namespace

std::string normalizeFilename(std::string name) {
    for (char& c : name) {
        if (c == ':' || c == '\0') {
            c = '_';
        }
    }
    return name;
}

std::optional<fs::path> createRelativePath(const std::optional<fs::path>& root, const std::string& path) {
    std::error_code error;
    if (!root || !fs::is_directory(*root, error)) {
        return std::nullopt;
    }
    const std::optional<std::vector<std::string>> components = entryPathComponents(path);
    if (!components) {
        return std::nullopt;
    }
    return placeEntry(*root, *components);
}

std::vector<fs::path> readZip(const fs::path& zipFile, const fs::path& extractTo, bool overwrite,
                              bool verifyCRC, ExtractionProgress* progress, ExtractedDigests* digests,
                              EntryHandler* alongside) {
    // Only a watched extraction pays for the walk over the headers that sums the sizes.
    const std::uint64_t total = progress ? declaredSize(zipFile) : 0;
    ZipReader reader(zipFile);
    reader.validateChecksums = verifyCRC;
    reader.digestContents = digests != nullptr;
    // Helpers bundled with a panel must stay runnable: executable bits made on Unix are kept,
    // nothing else (the umask still applies, no set-id or sticky bit).
    auto executable = executableBits(reader.archive(), reader.directoryFooter());
    if (!fs::exists(fs::symlink_status(extractTo))) {
        fs::create_directory(extractTo);
    }
    Extraction extraction(extractTo, overwrite, std::move(executable), progress, total, reader, digests);
    if (alongside != nullptr) {
        BothHandlers both(extraction, *alongside);
        walkEntries(reader, both);
    } else {
        walkEntries(reader, extraction);
    }
    reader.close();

    return extraction.takeItems();
}

}  // namespace plugwell::PKZip
