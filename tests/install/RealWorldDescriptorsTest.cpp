/*
 * Runs every .mxi descriptor of a corpus folder against the hosts of a demo machine kept in the
 * source tree; both tests skip when the corpus folder is absent. The first test resolves each
 * entry without installing it, requires every placed destination to pass confinement and stay
 * under the demo root, and prints a per-descriptor table of outcomes. The second wraps each
 * readable descriptor in a made-up package, installs it into a fresh sandbox copy of the demo
 * machine, and requires success, except for descriptors aimed only at Flash. It also pins the
 * number that installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>

#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "catalogue/HostCatalogue.h"
#include "install/Confinement.h"
#include "install/DescriptorReader.h"
#include "install/DestinationTokens.h"
#include "install/Engine.h"
#include "install/ProductMatch.h"
#include "platform/Text.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;

// What became of each entry of one descriptor on the demo machine.
struct Tally {
    // `nested` counts CSXS entries, `placed` counts entries placed on at least one host, and
    // `skipped` counts entries placed nowhere. `reasons` maps each reason's text to how often it
    // occurred; std::map keeps the printed lines sorted by text.
    int nested = 0;
    int placed = 0;
    int skipped = 0;
    std::map<std::string, int> reasons;
};

// The item an entry places: the source's own name, or for a folder source (merged) a child of it.
fs::path itemIn(const fs::path& destination, const std::string& source) {
    // lexically_normal keeps a trailing "/" as an empty filename, so "js/" gives destination/child
    // while "js/main.js" gives destination/main.js.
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
    // matchProducts splits the entry's products into installed hosts and the names that were not
    // found, and each missing name becomes a skip reason.
    const ProductMatch match = matchProducts(file.products, hosts);
    std::vector<std::string> reasons;
    for (const std::string& product : match.notFound) {
        reasons.push_back(product + " is not installed");
    }
    // An entry that names no products at all gets one empty host, so its destination is resolved
    // once without a host. An entry whose products are all missing gets no hosts, and only the
    // not-installed reasons.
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
        // The caller wraps placeEntry in EXPECT_NO_THROW, so anything thrown here fails the test
        // for that entry. `itemIn` supplies the item that the entry would create inside the
        // destination.
        requireConfined(resolved.path, itemIn(resolved.path, file.source), folders,
                        host ? host->installDir : std::nullopt, descriptorName);
        // Checked separately from confinement: every resolved destination must lie under the demo
        // root, ignoring letter case.
        EXPECT_TRUE(isWithinIgnoringCase(resolved.path, folders.root)) << resolved.path;
        // A destination outside every host folder resolves the same for each host, and is kept
        // once.
        if (std::find(places.begin(), places.end(), resolved.path) == places.end()) {
            places.push_back(resolved.path);
        }
    }
    if (!places.empty()) {
        ++tally.placed;
        for (const fs::path& place : places) {
            // The entry counts once as placed, but each distinct place gets its own line, relative
            // to the demo root.
            ++tally.reasons["placed in " + place.lexically_relative(folders.root).string()];
        }
        return;
    }
    // Reaching here means no destination was placed, so at least one reason must exist. An ASSERT
    // in a void function only returns from placeEntry.
    ASSERT_FALSE(reasons.empty()) << file.destination;
    ++tally.skipped;
    // Sorting and unique collapse the same reason given by several hosts into a single count.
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
    // directory_iterator has no set order, so the file list is sorted to keep the printed table
    // stable.
    std::sort(files.begin(), files.end());
    std::ostringstream table;
    int unreadable = 0;
    for (const fs::path& file : files) {
        const std::string name = file.filename().string();
        InstallDescriptor descriptor;
        try {
            // A descriptor that fails to read is counted and listed with its error, and at most
            // one such descriptor is allowed (see the final check).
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
            // Skipped entries are counted with the reason entryKind gives. CSXS entries are nested
            // packages: only their products are matched, and nothing is resolved. Every other
            // entry is resolved by placeEntry.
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
    // The table goes to standard output for reading; it takes part in no assertion.
    std::cout << table.str();
}

// A package around the real descriptor: each entry's source made up as the descriptor names it
// (a folder for a source ending in "/", a small CEP package for a CSXS entry, else a file).
test::ZipWriter packageAround(const fs::path& descriptor, const InstallDescriptor& read) {
    // The descriptor's own bytes go in first, under its file name.
    test::ZipWriter zip;
    std::ifstream in(descriptor, std::ios::binary);
    zip.addDeflated(descriptor.filename().string(), std::string(std::istreambuf_iterator<char>(in), {}));
    std::vector<std::string> added;
    int nested = 0;
    for (const DescriptorFile& entry : read.files) {
        std::string source = entry.source;
        // Leading "/" characters are stripped, so "/js/" and "js/" name the same member. Empty and
        // repeated sources are skipped, which leaves one member per source.
        while (!source.empty() && source.front() == '/') {
            source.erase(0, 1);
        }
        if (source.empty() || std::find(added.begin(), added.end(), source) != added.end()) {
            continue;
        }
        added.push_back(source);
        if (entryKind(entry, read.defaultFileType).kind == EntryKind::Kind::Csxs) {
            // A CSXS source becomes a stored nested package, with names numbered realworld1,
            // realworld2 and so on so that no two collide.
            const test::ZipWriter panel = test::cepPackage("realworld" + std::to_string(++nested));
            zip.addStored(source, test::toString(panel.bytes()));
        } else if (source.back() == '/') {
            zip.addDeflated(source + "readme.txt", "made up for the test");
        } else {
            zip.addDeflated(source, "made up for the test");
        }
    }
    return zip;
}

TEST(RealWorldDescriptors, EveryReadableDescriptorInstallsOnTheDemoMachine) {
    const fs::path corpus = fs::path(PLUGWELL_REALWORLD) / "mxi";
    if (!fs::is_directory(corpus)) {
        GTEST_SKIP() << "no real-world descriptors at " << corpus;
    }
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() == ".mxi") {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    int installed = 0;
    for (const fs::path& file : files) {
        InstallDescriptor read;
        try {
            read = readDescriptorFile(file);
        } catch (const Failure&) {
            continue;  // kept broken as published: refused before anything runs, as above
        }
        SCOPED_TRACE(file.filename().string());
        // A fresh copy of the demo machine each time: no Downloads folder, as on a new account.
        test::Sandbox box;
        // copy_symlinks copies links in the demo machine as links rather than as what they point
        // to.
        fs::copy(fs::path(PLUGWELL_SOURCE_DIR) / "examples" / "demo-machine", box.root(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        WellKnownFolders folders = box.folders();
        // The temporary folder is set inside the sandbox and created, so the install's working
        // files stay in the copy.
        folders.temporary = box.root() / "tmp";
        fs::create_directories(folders.temporary);
        const fs::path package = box.root() / "package.zxp";
        packageAround(file, read).write(package);

        test::RecordingRunner runner{PLUGWELL_RUNNER_DIR};
        Engine engine{folders, &runner};
        test::ScriptedPrompter prompter;
        const Outcome outcome = engine.install(engine.check(package, Scope::System), prompter);
        // Flash's folder has no place on a Mac: a descriptor for Flash alone installs nothing.
        const bool flashOnly = std::all_of(
            read.files.begin(), read.files.end(),
            [](const DescriptorFile& entry) { return toLower(entry.destination).rfind("$flash", 0) == 0; });
        if (flashOnly) {
            EXPECT_EQ(outcome.cause, Cause::NothingToInstall) << outcome.message;
            continue;
        }
        EXPECT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
        ++installed;
        // symlink_status is used so that a placed link counts as present even when its target is
        // missing.
        for (const fs::path& placed : outcome.installed) {
            EXPECT_TRUE(fs::exists(fs::symlink_status(placed))) << placed;
        }
    }
    // The exact number of descriptors that install successfully; changing the corpus changes this
    // count.
    EXPECT_EQ(installed, 14);
}

}  // namespace
}  // namespace plugwell
