#include "signature/detail/PackageDigests.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

#include "platform/BothCores.h"
#include "signature/VerifySignature.h"

namespace fs = std::filesystem;

namespace plugwell::signature {

FileCheck checkFiles(const PackageFolder& folder, const PKZip::ExtractedDigests* known,
                     const PreparedSignature& prepared,
                     std::future<std::vector<PackageFolder::Item>>& listing) {
    FileCheck result;
    struct Checked {
        std::vector<unsigned char> actual;
        PackageFolder::Found found = PackageFolder::Found::Missing;
    };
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
    std::set<std::string> covered;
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
    for (const PackageFolder::Item& item : present) {
        const std::string& file = item.path;
        // Finder litter: the vendor's tool leaves it out of the manifest but in the package, and
        // Finder adds it to any installed folder a user opens.
        const bool finderLitter = file == ".DS_Store" || file.ends_with("/.DS_Store");
        if (file != kSignatureFile && !finderLitter && !covered.count(file))
            result.unlisted.push_back(file);
    }
    std::sort(result.mismatched.begin(), result.mismatched.end());
    result.mismatched.erase(std::unique(result.mismatched.begin(), result.mismatched.end()),
                            result.mismatched.end());
    std::sort(result.unlisted.begin(), result.unlisted.end());
    return result;
}

}  // namespace plugwell::signature
