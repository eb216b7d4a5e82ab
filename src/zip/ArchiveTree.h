#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "zip/ByteStream.h"
#include "zip/EntryWalk.h"
#include "zip/ExtractionProgress.h"
#include "zip/Sha256.h"
#include "zip/ZipReader.h"

// An archive read in place: the files and folders an extraction would make, each file with the
// SHA-256 of its data, without writing anything.
namespace plugwell::PKZip {

class TreeBuilder;

// One item the extraction would make.
struct TreeItem {
    bool folder = false;
    std::uint64_t size = 0;  // bytes of a file
    Sha256Digest digest{};   // of a file's data, when `digested`
    bool digested = false;
    std::int64_t entryIndex = -1;        // the entry that made the file
    std::optional<std::string> content;  // kept when the walk was asked to
};

class ArchiveTree {
public:
    // Opens the archive again, to read an entry whose content was not kept.
    using Opener = std::function<std::unique_ptr<ZipReader>()>;

    // The item at a '/'-separated path ("" is the root folder); null when there is none.
    const TreeItem* find(std::string_view path) const;
    // The names of the items right inside a folder, sorted.
    std::vector<std::string> children(std::string_view folder) const;
    // Every item by its '/'-separated path, the root ("") included.
    const std::map<std::string, TreeItem, std::less<>>& items() const { return m_items; }
    // The sum of the sizes the entries declare (what extraction makes room for).
    std::uint64_t declaredBytes() const { return m_declared; }
    // The file's data: what the walk kept, else the entry read again (checked against the digest
    // the walk took). Throws a Failure for a file that is not there or larger than `limit`, and
    // what the reader raises.
    std::string read(std::string_view path, std::size_t limit) const;
    // Hands the file's data to `sink`, read again from the archive.
    void readInto(std::string_view path, ByteSink& sink) const;

private:
    friend class TreeBuilder;
    friend class TreeReading;
    friend std::shared_ptr<const ArchiveTree> readTree(
        ZipReader&, Opener, const std::function<bool(const std::vector<std::string>&)>&, std::size_t,
        std::size_t, bool, ExtractionProgress*, std::uint64_t);
    std::map<std::string, TreeItem, std::less<>> m_items;
    Opener m_open;
    std::uint64_t m_declared = 0;
};

// Walks the whole archive from the reader's first entry as extraction would (the same checks, the
// same names, later files replacing earlier ones, a file on the way of a path refused with the
// Failure "'name' is not a directory!"), taking every file's SHA-256 as it is decoded when
// `digests` is set (hashing costs about what inflating costs; only a signature needs it), keeping
// the data of files `keep` chooses (given their cleaned components; at most `keepLimit` bytes
// each, up to `keepTotal` bytes in all; others are read again when asked for). `open` opens the
// archive again. With `progress`, each entry done is reported against `total` and a cancel raises
// a Failure with the cause Cancelled.
std::shared_ptr<const ArchiveTree> readTree(ZipReader& reader, ArchiveTree::Opener open,
                                            const std::function<bool(const std::vector<std::string>&)>& keep,
                                            std::size_t keepLimit, std::size_t keepTotal, bool digests = true,
                                            ExtractionProgress* progress = nullptr, std::uint64_t total = 0);

// A reading in place handed to a walk that is made anyway (an extraction's: see readZip), so one
// walk both unpacks the archive and yields its tree. The walk's reader decides whether files are
// hashed.
class TreeReading {
public:
    TreeReading(ArchiveTree::Opener open, std::function<bool(const std::vector<std::string>&)> keep,
                std::size_t keepLimit, std::size_t keepTotal);
    ~TreeReading();
    EntryHandler& handler();
    std::shared_ptr<const ArchiveTree> take() { return std::move(m_tree); }

private:
    std::shared_ptr<ArchiveTree> m_tree;
    std::function<bool(const std::vector<std::string>&)> m_keep;
    std::unique_ptr<TreeBuilder> m_builder;
};

}  // namespace plugwell::PKZip
