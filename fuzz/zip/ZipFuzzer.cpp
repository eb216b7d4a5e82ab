// Feeds each input to the reader from memory, then extracts it into a throwaway folder, taking
// digests, and checks that nothing appeared beside that folder and that every digest recorded is
// that of the file as it lies there. Reads it in place too, as a check does, and checks that it
// accepts and refuses what extraction does, with the same files and digests. Errors of our own table are
// expected outcomes; any other exception, a crash or a hang is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "zip/ArchiveError.h"
#include "zip/ArchiveTree.h"
#include "zip/ExtractedDigests.h"
#include "zip/ReadZip.h"
#include "zip/ZipReader.h"
#include "zip/Zlib.h"

namespace {
namespace fs = std::filesystem;
using namespace plugwell;

class CountingSink : public ByteSink {
public:
    void write(std::span<const std::uint8_t> data) override {
        if (data.size() > (std::size_t{2} << 20)) {
            std::abort();  // output reaches the destination in bounded pieces: whole entries of 2 MiB at most
        }
        m_total += data.size();
    }

private:
    std::uint64_t m_total = 0;
};

void walkFromMemory(const std::uint8_t* data, std::size_t size) {
    try {
        PKZip::ZipReader reader(std::vector<std::uint8_t>(data, data + size));
        (void)reader.currentModificationDate();
        while (reader.lastError() == PKZip::ReaderCode::None) {
            CountingSink sink;
            (void)reader.currentName();
            reader.moveNext(&sink);
        }
        reader.reset(-1);
        reader.reset(1);
    } catch (const PKZip::ZipException&) {
    } catch (const zlib::ZlibException&) {
    }
}

// The throwaway folders, made once: WORK/archive.zip and WORK/x/y/out.
struct Workspace {
    Workspace() {
        std::string pattern = (fs::temp_directory_path() / "plugwell-fuzz-zip-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::abort();
        }
        root = pattern;
        fs::create_directories(root / "x" / "y");
        archive = root / "archive.zip";
        out = root / "x" / "y" / "out";
    }
    ~Workspace() {
        std::error_code error;
        fs::remove_all(root, error);
    }
    fs::path root;
    fs::path archive;
    fs::path out;
};

std::set<std::string> children(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// How a reading ended: 0 accepted, an archive error's number, or 1 for the file system's refusal.
struct Ending {
    int code = 0;
    bool tooLong = false;  // the file system refused a path longer than it allows
};

// Reads the archive in place; its files by path with their digests when it is accepted.
Ending readInPlace(const std::uint8_t* data, std::size_t size,
                   std::map<std::string, PKZip::Sha256Digest>& files) {
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
    const auto open = [bytes] {
        return std::make_unique<PKZip::ZipReader>(std::make_shared<MemoryStream>(bytes));
    };
    try {
        std::unique_ptr<PKZip::ZipReader> reader = open();
        const auto tree = PKZip::readTree(
            *reader, open, [](const std::vector<std::string>& c) { return c.size() < 3; }, 1 << 16, 1 << 20,
            true);
        for (const auto& [path, item] : tree->items()) {
            if (!item.folder) {
                files[path] = item.digest;
                if (tree->read(path, std::size_t{64} << 20).size() != item.size) {
                    std::fprintf(stderr, "a file read again differs in size: %s\n", path.c_str());
                    std::abort();
                }
            }
        }
        return {};
    } catch (const ArchiveError& error) {
        return {error.errorNumber()};
    } catch (const Failure& failure) {
        if (failure.cause() != Cause::FileSystem) {
            std::fprintf(stderr, "unexpected failure in place: %s\n", failure.what());
            std::abort();
        }
        return {1};
    }
}

void extract(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    {
        std::ofstream file(workspace.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PKZip::ExtractedDigests digests;
    Ending extracted;
    try {
        PKZip::readZip(workspace.archive, workspace.out, true, true, nullptr, &digests);
    } catch (const ArchiveError& error) {
        extracted.code = error.errorNumber();
    } catch (const Failure& failure) {
        extracted.code = 1;
        extracted.tooLong = failure.details().find("too long") != std::string::npos ||
                            std::string(failure.what()).find("too long") != std::string::npos;
        // A name whose path runs through a file, or that is longer than the system's limit: the
        // file system's to refuse. Anything else (no space, no permission, a fault of ours) is a
        // finding.
        if (failure.cause() != Cause::FileSystem) {
            std::fprintf(stderr, "unexpected failure: %s\n", failure.what());
            std::abort();
        }
    } catch (const fs::filesystem_error& error) {
        // Names longer than the system's path limit are the file system's to refuse.
        if (error.code() != std::errc::filename_too_long) {
            std::fprintf(stderr, "unexpected file system error: %s\n", error.what());
            std::abort();
        }
        extracted = {1, true};
    }
    std::map<std::string, PKZip::Sha256Digest> inPlace;
    const Ending read = readInPlace(data, size, inPlace);
    // The path limit is the disk's alone; anything else must end alike.
    if (read.code != extracted.code && !(extracted.tooLong && read.code == 0)) {
        std::fprintf(stderr, "read in place: %d, extracted: %d\n", read.code, extracted.code);
        std::abort();
    }
    const bool escaped = children(workspace.root) != std::set<std::string>{"archive.zip", "x"} ||
                         children(workspace.root / "x") != std::set<std::string>{"y"} ||
                         !(children(workspace.root / "x" / "y").empty() ||
                           children(workspace.root / "x" / "y") == std::set<std::string>{"out"});
    if (escaped) {
        std::fprintf(stderr, "an item appeared outside the extraction folder\n");
        std::abort();
    }
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(workspace.out, ignored); !ignored && it != fs::end(it);
         it.increment(ignored)) {
        if (it->is_symlink()) {
            std::abort();  // extraction never makes links
        }
        std::error_code error;
        const std::optional<FileInfo> status = linkStatusOf(it->path(), error);
        if (!status) {
            continue;
        }
        const std::string relative = it->path().lexically_relative(workspace.out).generic_string();
        if (extracted.code == 0 && status->isFile()) {
            std::ifstream file(it->path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
            const auto found = inPlace.find(relative);
            if (found == inPlace.end() ||
                found->second !=
                    PKZip::sha256({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()})) {
                std::fprintf(stderr, "read in place, the file differs: %s\n", relative.c_str());
                std::abort();
            }
            inPlace.erase(found);
        }
        if (const PKZip::Sha256Digest* recorded = digests.find(*status)) {
            std::ifstream file(it->path(), std::ios::binary);
            const std::string content((std::istreambuf_iterator<char>(file)),
                                      std::istreambuf_iterator<char>());
            if (*recorded !=
                PKZip::sha256({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()})) {
                std::fprintf(stderr, "a recorded digest is not that of its file: %s\n", it->path().c_str());
                std::abort();
            }
        }
    }
    if (extracted.code == 0 && !inPlace.empty()) {
        std::fprintf(stderr, "read in place, a file more: %s\n", inPlace.begin()->first.c_str());
        std::abort();
    }
    fs::remove_all(workspace.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walkFromMemory(data, size);
    extract(data, size);
    return 0;
}
