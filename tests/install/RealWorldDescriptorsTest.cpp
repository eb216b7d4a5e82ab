#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "catalogue/HostCatalogue.h"
#include "install/Confinement.h"
#include "install/DescriptorReader.h"
#include "install/DestinationTokens.h"
#include "install/ProductMatch.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;

// What became of each entry of one descriptor on the demo machine.
struct Tally {
    int nested = 0;
    int placed = 0;
    int skipped = 0;
    std::map<std::string, int> reasons;
};

// The item an entry places: the source's own name, or for a folder source (merged) a child of it.
fs::path itemIn(const fs::path& destination, const std::string& source) {
    fs::path name = fs::path(source).lexically_normal();
    if (!name.has_filename()) {
        return destination / "child";
    }
    return destination / name.filename();
}

// Places one ordinary entry on every host it names, as the installer does: a destination outside
// any host folder is the same for every host and is placed once. An entry placed nowhere counts
// as skipped, with its reasons.
void placeEntry(const DescriptorFile& file, const std::string& descriptorName,
                const std::vector<AdobeApp>& hosts, const WellKnownFolders& folders, Tally& tally) {
    const ProductMatch match = matchProducts(file.products, hosts);
    std::vector<std::string> reasons;
    for (const std::string& product : match.notFound) {
        reasons.push_back(product + " is not installed");
    }
    std::vector<std::optional<AdobeApp>> on(match.hosts.begin(), match.hosts.end());
    if (on.empty() && match.notFound.empty()) {
        on.emplace_back();
    }
    std::vector<fs::path> places;
    for (const std::optional<AdobeApp>& host : on) {
        const ResolvedDestination resolved = resolveDestination(file.destination, host, folders);
        if (resolved.skipped()) {
            reasons.push_back(resolved.skipReason);
            continue;
        }
        requireConfined(resolved.path, itemIn(resolved.path, file.source), folders,
                        host ? host->installDir : std::nullopt, descriptorName);
        EXPECT_TRUE(isWithinIgnoringCase(resolved.path, folders.root)) << resolved.path;
        if (std::find(places.begin(), places.end(), resolved.path) == places.end()) {
            places.push_back(resolved.path);
        }
    }
    if (!places.empty()) {
        ++tally.placed;
        for (const fs::path& place : places) {
            ++tally.reasons["placed in " + place.lexically_relative(folders.root).string()];
        }
        return;
    }
    ASSERT_FALSE(reasons.empty()) << file.destination;
    ++tally.skipped;
    std::sort(reasons.begin(), reasons.end());
    reasons.erase(std::unique(reasons.begin(), reasons.end()), reasons.end());
    for (const std::string& reason : reasons) {
        ++tally.reasons["skipped: " + reason];
    }
}

TEST(RealWorldDescriptors, EveryEntryIsPlacedInsideItsRootsOrSkippedWithAReason) {
    const fs::path corpus = fs::path(PLUGWELL_REALWORLD) / "mxi";
    const fs::path demo = fs::path(PLUGWELL_SOURCE_DIR) / "examples" / "demo-machine";
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "no real-world descriptors at " << corpus;
    }
    const WellKnownFolders folders = WellKnownFolders::forRoot(demo);
    const std::vector<AdobeApp> hosts = readHostCatalogue(folders, "");
    ASSERT_FALSE(hosts.empty());

    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() == ".mxi") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    int unreadable = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        InstallDescriptor descriptor;
        try {
            descriptor = readDescriptorFile(file);
        } catch (const std::runtime_error& error) {
            // Kept broken as published (a bare "&"): refused as a whole, before anything runs.
            ++unreadable;
            table << name << ": refused: " << error.what() << '\n';
            continue;
        }
        EXPECT_EQ(descriptor.missing, "") << name;
        Tally tally;
        for (const DescriptorFile& entry : descriptor.files) {
            const EntryKind kind = entryKind(entry, descriptor.defaultFileType);
            if (kind.kind == EntryKind::Kind::Skipped) {
                ++tally.skipped;
                ++tally.reasons["skipped: " + kind.skipReason];
            } else if (kind.kind == EntryKind::Kind::Csxs) {
                const ProductMatch match = matchProducts(entry.products, hosts);
                ++tally.nested;
                for (const std::string& product : match.notFound) {
                    ++tally.reasons["nested package names " + product + ", which is not installed"];
                }
            } else {
                EXPECT_NO_THROW(placeEntry(entry, name, hosts, folders, tally))
                    << name << ": " << entry.destination;
            }
        }
        table << name << ": " << tally.nested << " nested, " << tally.placed << " placed, " << tally.skipped
              << " skipped\n";
        for (const auto& [reason, count] : tally.reasons) {
            table << "    " << count << " x " << reason << '\n';
        }
    }
    EXPECT_LE(unreadable, 1);
    std::cout << table.str();
}

}  // namespace
}  // namespace plugwell
