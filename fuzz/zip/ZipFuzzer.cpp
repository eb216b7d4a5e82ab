// Feeds each input to the reader from memory, then extracts it into a throwaway folder, taking
// digests, and checks that nothing appeared beside that folder and that every digest recorded is
// that of the file as it lies there. Errors of our own table are expected outcomes; any
// other exception, a crash or a hang is a finding.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <system_error>

#include "platform/Failure.h"
#include "platform/FileSystem.h"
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

void extract(const std::uint8_t* data, std::size_t size) {
    static Workspace workspace;
    {
        std::ofstream file(workspace.archive, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    PKZip::ExtractedDigests digests;
    try {
        PKZip::readZip(workspace.archive, workspace.out, true, true, nullptr, &digests);
    } catch (const PKZip::ZipException&) {
    } catch (const zlib::ZlibException&) {
    } catch (const Failure& failure) {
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
    fs::remove_all(workspace.out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    walkFromMemory(data, size);
    extract(data, size);
    return 0;
}
