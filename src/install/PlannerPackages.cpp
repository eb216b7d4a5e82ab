// The planner's view of the packages it reads in place: where their items would lie once
// unpacked, and what they hold.
#include <algorithm>
#include <future>

#include "catalogue/InstalledBundle.h"
#include "install/FreeSpace.h"
#include "install/PathRules.h"
#include "install/Planner.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Text.h"
#include "signature/VerifySignature.h"
#include "zip/CentralDirectory.h"
#include "zip/DeclaredSize.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// A nested package up to this size is read from memory; a larger one is written to a private
// temporary folder first, so memory stays bounded whatever the package holds.
constexpr std::uint64_t kNestedInMemory = std::uint64_t{8} << 20;
// What the walk keeps of the files the plan reads (manifests, descriptors, the signature file).
constexpr std::size_t kKeptInAll = std::size_t{4} << 20;

bool readLater(const std::vector<std::string>& components) {
    const std::size_t depth = components.size();
    if (depth == 1) {
        return endsWithIgnoringCase(components[0], ".mxi");
    }
    if (depth == 2) {
        return (equalsIgnoringCase(components[0], "CSXS") &&
                equalsIgnoringCase(components[1], "manifest.xml")) ||
               (components[0] == "META-INF" && components[1] == "signatures.xml");
    }
    return false;
}

// One reading's progress as part of all the readings of a plan (`whole` may be null); its first
// entry done gives `started`, when there is one.
class Cumulative : public ExtractionProgress {
public:
    Cumulative(ExtractionProgress* whole, std::uint64_t before, StartSignal* started)
        : m_whole(whole), m_before(before), m_started(started) {}

    void entryDone(std::uint64_t bytesDone, std::uint64_t bytesTotal) override {
        if (m_started != nullptr) {
            m_started->give();
        }
        if (m_whole != nullptr) {
            m_whole->entryDone(m_before + bytesDone, m_before + bytesTotal);
        }
    }
    bool cancelled() const override { return m_whole != nullptr && m_whole->cancelled(); }

private:
    ExtractionProgress* m_whole;
    std::uint64_t m_before;
    StartSignal* m_started;
};

// Gives the signal however the scope ends, so that nothing waits for it longer than the walk.
class GiveOnExit {
public:
    explicit GiveOnExit(StartSignal* signal) : m_signal(signal) {}
    ~GiveOnExit() {
        if (m_signal != nullptr) {
            m_signal->give();
        }
    }
    GiveOnExit(const GiveOnExit&) = delete;
    GiveOnExit& operator=(const GiveOnExit&) = delete;

private:
    StartSignal* m_signal;
};

// Reads a package in place; when `measured`, `total` is the sum of the sizes its entries declare.
std::shared_ptr<const PKZip::ArchiveTree> walk(const PKZip::ArchiveTree::Opener& open,
                                               ExtractionProgress* progress, bool measured,
                                               std::uint64_t& total) {
    total = measured ? PKZip::declaredSize(*open()) : 0;
    // Files are hashed only for a signature to verify; a package whose headers hold a signature file
    // its directory does not name is read again, hashing.
    const bool listed = PKZip::listsEntry(*open(), kSignatureFile);
    std::unique_ptr<PKZip::ZipReader> reader = open();
    auto contents =
        PKZip::readTree(*reader, open, readLater, kManifestSizeLimit, kKeptInAll, listed, progress, total);
    if (!listed && contents->find(kSignatureFile) != nullptr) {
        reader = open();
        contents =
            PKZip::readTree(*reader, open, readLater, kManifestSizeLimit, kKeptInAll, true, nullptr, 0);
    }
    return contents;
}

}  // namespace

std::optional<Planner::Located> Planner::locate(const fs::path& path) const {
    for (const PlannedExtraction& extraction : m_plan.extractions) {
        const fs::path relative = path.lexically_relative(extraction.folder);
        if (relative.empty() || *relative.begin() == "..") {
            continue;
        }
        std::string inside = relative == "." ? std::string() : relative.generic_string();
        while (!inside.empty() && inside.back() == '/') {
            inside.pop_back();
        }
        const PKZip::TreeItem* item = extraction.contents->find(inside);
        return Located{extraction.contents.get(), std::move(inside), item};
    }
    return std::nullopt;
}

bool Planner::existsIn(const fs::path& path) const {
    if (const std::optional<Located> at = locate(path)) {
        return at->item != nullptr;
    }
    return existsHere(path);
}

bool Planner::isFolderIn(const fs::path& path) const {
    if (const std::optional<Located> at = locate(path)) {
        return at->item != nullptr && at->item->folder;
    }
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

std::vector<fs::path> Planner::childrenOf(const fs::path& folder) const {
    std::vector<fs::path> children;
    if (const std::optional<Located> at = locate(folder)) {
        for (const std::string& name : at->contents->children(at->path)) {
            children.push_back(folder / name);
        }
    } else {
        for (const fs::directory_entry& child : fs::directory_iterator(folder)) {
            children.push_back(child.path());
        }
    }
    std::sort(children.begin(), children.end());
    return children;
}

std::optional<fs::path> Planner::manifestIn(const fs::path& folder) const {
    const std::optional<Located> at = locate(folder);
    if (!at) {
        return manifestFileIn(folder);
    }
    // As the catalogue finds it on disk: the exact name first, then any letter case.
    const auto isFile = [&](const std::string& path) {
        const PKZip::TreeItem* item = at->contents->find(path);
        return item != nullptr && !item->folder;
    };
    const std::string prefix = at->path.empty() ? std::string() : at->path + "/";
    if (isFile(prefix + "CSXS/manifest.xml")) {
        return folder / "CSXS" / "manifest.xml";
    }
    for (const std::string& csxs : at->contents->children(at->path)) {
        if (!equalsIgnoringCase(csxs, "CSXS") || !isFolderIn(folder / csxs)) {
            continue;
        }
        for (const std::string& manifest : at->contents->children(prefix + csxs)) {
            std::string inPackage = prefix;
            inPackage.append(csxs).append("/").append(manifest);
            if (equalsIgnoringCase(manifest, "manifest.xml") && isFile(inPackage)) {
                return folder / csxs / manifest;
            }
        }
    }
    return std::nullopt;
}

Manifest Planner::readManifestAt(const fs::path& file) const {
    const std::optional<Located> at = locate(file);
    if (!at) {
        return readManifestFile(file);
    }
    if (at->item == nullptr || at->item->folder) {
        throw Failure(Cause::BadPackage, "the manifest cannot be read");
    }
    if (at->item->size > kManifestSizeLimit) {
        throw Failure(Cause::BadPackage, "the manifest is larger than 1 MiB");
    }
    return readManifest(at->contents->read(at->path, kManifestSizeLimit));
}

InstallDescriptor Planner::readDescriptorAt(const fs::path& file) const {
    const std::optional<Located> at = locate(file);
    if (!at) {
        return readDescriptorFile(file);
    }
    const std::string name = file.filename().string();
    if (at->item != nullptr && !at->item->folder && at->item->size > kMaxDescriptorBytes) {
        // Refused by its size alone, in the reader's own words.
        return readDescriptor(std::string(kMaxDescriptorBytes + 1, ' '), name);
    }
    return readDescriptor(at->contents->read(at->path, kMaxDescriptorBytes), name);
}

std::shared_ptr<const PKZip::ArchiveTree> Planner::readPackage(const fs::path& package) {
    std::optional<Cumulative> cumulative;
    const auto watched = [&](std::uint64_t before) -> ExtractionProgress* {
        if (m_progress == nullptr && m_walkStarted == nullptr) {
            return nullptr;
        }
        cumulative.emplace(m_progress, before, m_walkStarted.get());
        return &*cumulative;
    };
    const bool measured = m_progress != nullptr;
    const std::optional<Located> inner = locate(package);
    if (!inner) {
        std::error_code error;
        if (!fs::is_regular_file(package, error)) {
            throw Failure(Cause::NotFound,
                          "The package \"" + package.string() + "\" does not exist or is not a file.");
        }
        std::uint64_t total = 0;
        auto contents = walk([package] { return std::make_unique<PKZip::ZipReader>(package); },
                             watched(m_bytesBefore), measured, total);
        m_bytesBefore += total;
        return contents;
    }
    if (inner->item == nullptr || inner->item->folder) {
        throw Failure(Cause::NotFound,
                      "The package \"" + package.string() + "\" does not exist or is not a file.");
    }
    if (inner->item->size <= kNestedInMemory) {
        const std::string text = inner->contents->read(inner->path, kNestedInMemory);
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(text.begin(), text.end());
        std::uint64_t total = 0;
        auto contents = walk(
            [bytes] { return std::make_unique<PKZip::ZipReader>(std::make_shared<MemoryStream>(bytes)); },
            watched(m_bytesBefore), measured, total);
        m_bytesBefore += total;
        return contents;
    }
    if (!m_spill) {
        m_spill = std::make_shared<TemporaryFolder>(m_folders.temporary);
    }
    const fs::path copy = m_spill->newFolder() / "package.zxp";
    {
        FileSink sink(copy, false, 0600);
        inner->contents->readInto(inner->path, sink);
        sink.close();
    }
    std::uint64_t total = 0;
    auto contents = walk([copy, keep = m_spill] { return std::make_unique<PKZip::ZipReader>(copy); },
                         watched(m_bytesBefore), measured, total);
    m_bytesBefore += total;
    return contents;
}

fs::path Planner::extract(const fs::path& package, const std::string& name) {
    // Each extraction gets a folder of its own, so a nested package never replaces the files of
    // the package that holds it, whatever their names.
    fs::path extraction = m_workspace / std::to_string(++m_extractions) / name;
    std::optional<FileInfo> state;
    if (!locate(package)) {
        std::error_code error;
        state = statusOf(package, error);
        // The package's own signature file, read through the directory, is examined on another
        // core while the package is walked. Mapping the signature libraries holds the loader's
        // lock, which making a thread takes too: the task waits until the walk's second thread
        // runs (its first entry is done), so that the walk never waits for the libraries.
        if (m_depth == 1 && state) {
            m_walkStarted = std::make_shared<StartSignal>();
            m_plan.preparedSignature =
                std::async(std::launch::async | std::launch::deferred,
                           [package, started = m_walkStarted]() -> std::shared_ptr<const PreparedSignature> {
                               started->waitFor(std::chrono::milliseconds(50));
                               std::optional<std::string> signature;
                               try {
                                   signature = PKZip::readEntry(package, kSignatureFile, kSignatureFileLimit);
                               } catch (const Failure&) {
                                   // The walk meets the damage itself; the verification reads what the walk
                                   // read.
                               }
                               return signature ? prepareSignature(std::move(*signature)) : nullptr;
                           });
        }
    }
    const GiveOnExit walkEnded(m_walkStarted.get());
    std::shared_ptr<const PKZip::ArchiveTree> contents;
    bool unpacked = false;
    if (m_unpack && state && state->isFile()) {
        // Read and unpacked in one walk: the install does not read the package again.
        fs::create_directories(extraction.parent_path());
        requireRoomFor(package, extraction);
        PKZip::TreeReading reading([package] { return std::make_unique<PKZip::ZipReader>(package); },
                                   readLater, kManifestSizeLimit, kKeptInAll);
        std::optional<Cumulative> cumulative;
        if (m_progress != nullptr || m_walkStarted != nullptr) {
            cumulative.emplace(m_progress, m_bytesBefore, m_walkStarted.get());
        }
        // Hashed as it is inflated: a signature verifies from these digests, and the install
        // record of every install holds them, so no file is read again for either.
        PKZip::readZip(package, extraction, true, true, cumulative ? &*cumulative : nullptr,
                       m_plan.digests.get(), &reading.handler());
        contents = reading.take();
        unpacked = true;
    } else {
        contents = readPackage(package);
    }
    // On the disk the install unpacks on: the temporary folder's, or for the user's own installs
    // the extensions folder's.
    requireRoomFor(package.filename().string(), contents->declaredBytes(), m_workspace.parent_path());
    // A path the disk cannot hold stops the extraction the install would make, so it stops the plan.
    const std::size_t room = longestPath();
    for (const auto& [path, item] : contents->items()) {
        if (extraction.native().size() + 1 + path.size() > room) {
            throw Failure(Cause::NameTooLong, "'" + path + "': File name too long");
        }
    }
    m_plan.extractions.push_back({package, extraction, std::move(contents), state, unpacked});
    return extraction;
}

}  // namespace plugwell
