#include "signature/detail/PackageDigests.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "platform/BothCores.h"
#include "signature/VerifySignature.h"

#include <openssl/evp.h>
#include <openssl/obj_mac.h>

#include "platform/Failure.h"

namespace fs = std::filesystem;

namespace plugwell::signature {

namespace {

struct Checked {
    std::vector<unsigned char> actual;
    PackageFolder::Found found = PackageFolder::Found::Missing;
};

// Judges what was found for each reference, then lists the files `present` that none covers.
FileCheck judgeFiles(const PreparedSignature& prepared, const std::vector<Checked>& checked,
                     const std::vector<std::string_view>& present, bool listedInFull) {
    FileCheck result;
    const std::vector<Covered>& references = prepared.references;
    std::unordered_set<std::string_view> covered;
    covered.reserve(references.size());
    for (std::size_t i = 0; i < references.size(); ++i) {
        const Covered& item = references[i];
        covered.insert(item.path);
        switch (checked[i].found) {
            case PackageFolder::Found::File:
                if (checked[i].actual != item.expected)
                    result.mismatched.push_back(item.path);
                break;
            case PackageFolder::Found::Missing:
            case PackageFolder::Found::NotAFile:
                result.mismatched.push_back(item.path);
                break;
            case PackageFolder::Found::ThroughLink:
                result.failure = "the reference \"" + item.uri + "\" reaches through a link";
                return result;
            case PackageFolder::Found::TooLarge:
            case PackageFolder::Found::Unreadable:
                result.failure = "the file \"" + item.path + "\" cannot be read";
                return result;
        }
    }
    if (!prepared.unusable.empty()) {
        result.failure = prepared.unusable;
        return result;
    }
    if (!listedInFull) {
        result.failure = "the folder cannot be listed in full";
        return result;
    }
    for (const std::string_view file : present) {
        // Finder litter: the vendor's tool leaves it out of the manifest but in the package, and
        // Finder adds it to any installed folder a user opens.
        const bool finderLitter = file == ".DS_Store" || file.ends_with("/.DS_Store");
        const bool isCovered = covered.contains(file);
        if (file != kSignatureFile && !finderLitter && !isCovered)
            result.unlisted.emplace_back(file);
        if (finderLitter && !isCovered)
            result.unread.emplace_back(file);
    }
    std::sort(result.mismatched.begin(), result.mismatched.end());
    result.mismatched.erase(std::unique(result.mismatched.begin(), result.mismatched.end()),
                            result.mismatched.end());
    std::sort(result.unlisted.begin(), result.unlisted.end());
    return result;
}

}  // namespace

FileCheck checkFiles(const PackageFolder& folder, const PKZip::ExtractedDigests* known,
                     const PreparedSignature& prepared,
                     std::future<std::vector<PackageFolder::Item>>& listing) {
    const std::vector<Covered>& references = prepared.references;
    std::vector<Checked> checked(references.size());
    std::vector<PackageFolder::Item> present;
    bool listedInFull = true;
    try {
        present = listing.get();
    } catch (const fs::filesystem_error&) {
        listedInFull = false;
    }
    std::unordered_map<std::string_view, const FileInfo*> listedFiles;
    if (known != nullptr) {
        for (const PackageFolder::Item& item : present)
            listedFiles.emplace(item.path, &item.status);
    }
    onBothCores(references.size(), [&](std::size_t i) {
        const Covered& item = references[i];
        Checked& outcome = checked[i];
        const auto listed = listedFiles.find(item.path);
        if (listed != listedFiles.end() && listed->second->isFile() &&
            PackageFolder::knownDigest(known, item.md, *listed->second, outcome.actual)) {
            outcome.found = PackageFolder::Found::File;
            return;
        }
        thread_local std::vector<unsigned char> buffer;
        outcome.found = folder.digest(item.path, item.md, known, outcome.actual, buffer);
    });
    std::vector<std::string_view> names;
    names.reserve(present.size());
    for (const PackageFolder::Item& item : present)
        names.push_back(item.path);
    FileCheck result = judgeFiles(prepared, checked, names, listedInFull);
    // Digests known ahead stand in for reading; otherwise every covered file was just read.
    result.opened = known == nullptr && result.failure.empty();
    return result;
}

}  // namespace plugwell::signature

namespace plugwell::signature {

namespace {

// Feeds an OpenSSL digest.
class MdSink : public ByteSink {
public:
    explicit MdSink(EVP_MD_CTX* context) : m_context(context) {}
    void write(std::span<const std::uint8_t> data) override {
        if (EVP_DigestUpdate(m_context, data.data(), data.size()) != 1)
            m_failed = true;
    }
    bool failed() const { return m_failed; }

private:
    EVP_MD_CTX* m_context;
    bool m_failed = false;
};

}  // namespace

FileCheck checkFiles(const PKZip::ArchiveTree& tree, const PreparedSignature& prepared) {
    const std::vector<Covered>& references = prepared.references;
    std::vector<Checked> checked(references.size());
    for (std::size_t i = 0; i < references.size(); ++i) {
        const Covered& item = references[i];
        Checked& outcome = checked[i];
        const PKZip::TreeItem* found = tree.find(item.path);
        if (found == nullptr) {
            continue;
        }
        if (found->folder) {
            outcome.found = PackageFolder::Found::NotAFile;
            continue;
        }
        outcome.found = PackageFolder::Found::File;
        if (EVP_MD_get_type(item.md) == NID_sha256 && found->digested) {
            outcome.actual.assign(found->digest.begin(), found->digest.end());
            continue;
        }
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        unsigned int length = 0;
        outcome.actual.resize(EVP_MAX_MD_SIZE);
        try {
            if (!context || EVP_DigestInit_ex(context.get(), item.md, nullptr) != 1)
                throw Failure(Cause::Internal, "digest");
            MdSink sink(context.get());
            tree.readInto(item.path, sink);
            if (sink.failed() || EVP_DigestFinal_ex(context.get(), outcome.actual.data(), &length) != 1)
                throw Failure(Cause::Internal, "digest");
            outcome.actual.resize(length);
        } catch (const Failure&) {
            outcome.found = PackageFolder::Found::Unreadable;
        }
    }
    std::vector<std::string_view> present;
    for (const auto& [path, item] : tree.items()) {
        if (!item.folder)
            present.push_back(path);
    }
    return judgeFiles(prepared, checked, present, true);
}

}  // namespace plugwell::signature
