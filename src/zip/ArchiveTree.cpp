#include "zip/ArchiveTree.h"

#include "platform/Failure.h"
#include "zip/CancellableSink.h"
#include "zip/DeclaredSize.h"
#include "zip/EntryWalk.h"

namespace plugwell::PKZip {

namespace {

// Counts what passes, keeping it when asked to and while it fits.
class KeepingSink : public ByteSink {
public:
    KeepingSink(bool keep, std::size_t limit) : m_keep(keep), m_limit(limit) {}
    void write(std::span<const std::uint8_t> data) override {
        m_size += data.size();
        if (!m_keep) {
            return;
        }
        if (m_kept.size() + data.size() > m_limit) {
            m_keep = false;
            std::string().swap(m_kept);
            return;
        }
        m_kept.append(reinterpret_cast<const char*>(data.data()), data.size());
    }
    std::uint64_t size() const { return m_size; }
    bool kept() const { return m_keep; }
    std::string take() { return std::move(m_kept); }

private:
    bool m_keep;
    std::size_t m_limit;
    std::uint64_t m_size = 0;
    std::string m_kept;
};

class DigestSink : public ByteSink {
public:
    explicit DigestSink(ByteSink* next) : m_next(next) {}
    void write(std::span<const std::uint8_t> data) override {
        m_hash.update(data);
        if (m_next != nullptr) {
            m_next->write(data);
        }
    }
    Sha256Digest finish() { return m_hash.finish(); }

private:
    Sha256 m_hash;
    ByteSink* m_next;
};

// Adds one component to a '/'-separated path, in place.
void appendComponent(std::string& path, const std::string& component) {
    if (!path.empty()) {
        path += '/';
    }
    path += component;
}

Failure changedSinceRead() {
    return Failure(Cause::DamagedArchive, "The package changed while it was being read.");
}

}  // namespace

// The walk's handler: lays each entry out as extraction would, in memory.
class TreeBuilder : public EntryHandler {
public:
    TreeBuilder(ArchiveTree& tree, const std::function<bool(const std::vector<std::string>&)>& keep,
                std::size_t keepLimit, std::size_t keepTotal, ExtractionProgress* progress,
                std::uint64_t total)
        : m_tree(tree),
          m_keep(keep),
          m_keepLimit(keepLimit),
          m_keepLeft(keepTotal),
          m_progress(progress),
          m_total(total) {
        m_tree.m_items[""].folder = true;
    }

    ByteSink* begin(const WalkEntry& entry) override {
        if (m_progress) {
            if (m_progress->cancelled()) {
                throw operationCancelled();
            }
            m_entrySize = entry.reader.currentUncompressedSize();
        }
        m_file = nullptr;
        m_reader = &entry.reader;
        m_tree.m_declared = addDeclared(m_tree.m_declared, entry.reader.currentUncompressedSize());
        const std::vector<std::string>& components = entry.components;
        std::string path;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            appendComponent(path, components[i]);
            auto [item, made] = m_tree.m_items.try_emplace(path);
            if (made) {
                item->second.folder = true;
            } else if (!item->second.folder) {
                throw Failure(Cause::FileSystem, "'" + components[i] + "' is not a directory!");
            }
        }
        const std::string& last = components.back();
        // A folder entry, a name that cleans to the root, and a file whose item is a folder
        // already only make their folders.
        if (last.empty()) {
            return nullptr;
        }
        appendComponent(path, last);
        TreeItem& item = m_tree.m_items[path];
        if (item.folder) {
            return nullptr;
        }
        item = TreeItem{};
        item.entryIndex = entry.reader.currentIndex();
        m_file = &item;
        const bool keep = m_keepLeft > 0 && m_keep && m_keep(components);
        m_sink.emplace(keep, std::min(m_keepLimit, m_keepLeft));
        if (m_progress) {
            m_cancellable.emplace(*m_sink, *m_progress);
            return &*m_cancellable;
        }
        return &*m_sink;
    }

    void end(bool read) override {
        m_cancellable.reset();
        if (m_file != nullptr && read && m_sink) {
            m_file->size = m_sink->size();
            if (const std::optional<Sha256Digest>& digest = m_reader->copiedDigest()) {
                m_file->digest = *digest;
                m_file->digested = true;
            } else if (m_reader->digestContents && m_sink->size() == 0) {
                // An empty last entry ends the walk before its data is passed, so no digest is taken.
                m_file->digest = sha256({});
                m_file->digested = true;
            }
            if (m_sink->kept()) {
                m_file->content = m_sink->take();
                m_keepLeft -= std::min(m_keepLeft, m_file->content->size());
            }
        }
        m_sink.reset();
        m_file = nullptr;
        if (m_progress) {
            m_done = m_entrySize > m_total - m_done ? m_total : m_done + m_entrySize;
            m_progress->entryDone(m_done, m_total);
        }
    }

private:
    ArchiveTree& m_tree;
    const ZipReader* m_reader = nullptr;
    const std::function<bool(const std::vector<std::string>&)>& m_keep;
    std::size_t m_keepLimit;
    std::size_t m_keepLeft;
    TreeItem* m_file = nullptr;
    std::optional<KeepingSink> m_sink;
    std::optional<CancellableSink> m_cancellable;
    ExtractionProgress* m_progress;
    std::uint64_t m_total;
    std::uint64_t m_done = 0;
    std::uint64_t m_entrySize = 0;
};

TreeReading::TreeReading(ArchiveTree::Opener open, std::function<bool(const std::vector<std::string>&)> keep,
                         std::size_t keepLimit, std::size_t keepTotal)
    : m_tree(std::make_shared<ArchiveTree>()), m_keep(std::move(keep)) {
    m_tree->m_open = std::move(open);
    m_builder = std::make_unique<TreeBuilder>(*m_tree, m_keep, keepLimit, keepTotal, nullptr, 0);
}

TreeReading::~TreeReading() = default;

EntryHandler& TreeReading::handler() {
    return *m_builder;
}

const TreeItem* ArchiveTree::find(std::string_view path) const {
    const auto item = m_items.find(path);
    return item == m_items.end() ? nullptr : &item->second;
}

std::vector<std::string> ArchiveTree::children(std::string_view folder) const {
    std::vector<std::string> names;
    const std::string prefix = folder.empty() ? std::string() : std::string(folder) + "/";
    for (auto item = m_items.lower_bound(prefix); item != m_items.end(); ++item) {
        const std::string& path = item->first;
        if (path.compare(0, prefix.size(), prefix) != 0) {
            break;
        }
        if (path.size() > prefix.size() && path.find('/', prefix.size()) == std::string::npos) {
            names.push_back(path.substr(prefix.size()));
        }
    }
    return names;
}

void ArchiveTree::readInto(std::string_view path, ByteSink& sink) const {
    const TreeItem* item = find(path);
    if (item == nullptr || item->folder) {
        throw Failure(Cause::NotFound, "The package holds no file \"" + std::string(path) + "\".");
    }
    if (item->content) {
        sink.write({reinterpret_cast<const std::uint8_t*>(item->content->data()), item->content->size()});
        return;
    }
    std::unique_ptr<ZipReader> reader = m_open();
    if (!reader->reset(item->entryIndex)) {
        throw changedSinceRead();
    }
    reader->validateChecksums = true;
    DigestSink digest(&sink);
    const bool read = reader->moveNext(&digest) || reader->lastError() == ReaderCode::NoMoreEntries;
    if (!read || (item->digested && digest.finish() != item->digest)) {
        throw changedSinceRead();
    }
}

std::string ArchiveTree::read(std::string_view path, std::size_t limit) const {
    const TreeItem* item = find(path);
    if (item != nullptr && !item->folder && item->size > limit) {
        throw Failure(Cause::BadPackage, "\"" + std::string(path) + "\" is too large to be read.");
    }
    if (item != nullptr && item->content) {
        return *item->content;
    }
    MemorySink sink;
    readInto(path, sink);
    return {reinterpret_cast<const char*>(sink.data().data()), sink.data().size()};
}

std::shared_ptr<const ArchiveTree> readTree(ZipReader& reader, ArchiveTree::Opener open,
                                            const std::function<bool(const std::vector<std::string>&)>& keep,
                                            std::size_t keepLimit, std::size_t keepTotal, bool digests,
                                            ExtractionProgress* progress, std::uint64_t total) {
    auto tree = std::make_shared<ArchiveTree>();
    tree->m_open = std::move(open);
    reader.validateChecksums = true;
    reader.digestContents = digests;
    TreeBuilder builder(*tree, keep, keepLimit, keepTotal, progress, total);
    walkEntries(reader, builder);
    return tree;
}

}  // namespace plugwell::PKZip
