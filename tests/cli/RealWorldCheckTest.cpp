/*
 * Runs the CLI over a corpus of real packages and manifests found under PLUGWELL_REALWORLD, and
 * skips each test when its folder is absent. Each test builds a sandbox with four hosts. The first
 * test checks every .zxp in JSON and plain modes. It expects only the tolerated exit statuses, a
 * verdict as the last JSON key, no bracket inside a version bound, the same status in both modes,
 * and no install as a side effect. The second test copies every manifest into the sandbox
 * extensions folder, counts how many readManifestFile accepts, and checks what `list --json`
 * reports.
 */
#include <gtest/gtest.h>

#include <regex>

#include "CliRun.h"
#include "Sandbox.h"
#include "catalogue/ManifestReader.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::runCli;
using test::Sandbox;

const fs::path kRealWorld = PLUGWELL_REALWORLD;

// A bound that holds a bracket or a parenthesis, which the schema never puts in one.
const std::regex kBracketInBound("\"m(in|ax)Version\": \"[^\"]*[\\[\\]()][^\"]*\"");

// The scan is not recursive, and the extension compares with its dot (".zxp"). The sort gives a
// stable order, so a failure always points at the same package first.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension) {
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        if (entry.path().extension() == extension) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

Sandbox& machineWithHosts(Sandbox& box) {
    // Four hosts, so packages aimed at any of these host codes can be judged against an installed
    // host.
    box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-2024-mac");
    box.addHost("ai.xml", "ILST", "Adobe Illustrator 2024", "28.0", "Illustrator-2024-mac");
    box.addHost("ae.xml", "AEFT", "Adobe After Effects 2024", "24.0", "AfterEffects-2024-mac");
    box.addHost("pr.xml", "PPRO", "Adobe Premiere Pro 2024", "24.0", "Premiere-2024-mac");
    // The extensions folder is created empty, so the final is_empty check can show that check
    // installed nothing.
    fs::create_directories(box.extensionsFolder());
    return box;
}

TEST(RealWorldCheck, EveryPackageIsCheckedWithoutACrash) {
    if (!fs::is_directory(kRealWorld / "zxp"))
        GTEST_SKIP() << "no real-world packages beside the checkout";
    Sandbox box;
    machineWithHosts(box);
    for (const fs::path& package : filesIn(kRealWorld / "zxp", ".zxp")) {
        const test::CliRun run = runCli({"--root", box.root().string(), "check", package.string(), "--json"});
        // Status 1 is accepted only when the JSON report says "ok": false, that is, when check
        // still produced a report. Any other status fails the run for this package.
        ASSERT_TRUE(run.status == 0 || run.status == 4 || run.status == 5 ||
                    (run.status == 1 && run.out.find("\"ok\": false") != std::string::npos))
            << package << '\n'
            << run.err;
        // The verdict must be the last key, followed directly by the closing brace and a newline.
        EXPECT_TRUE(std::regex_search(run.out, std::regex("\"verdict\": \"(install|ask|refuse)\"\\}\n$")))
            << package << '\n'
            << run.out;
        EXPECT_FALSE(std::regex_search(run.out, kBracketInBound)) << package << '\n' << run.out;
        // Plain output must end with the same exit status as the JSON run.
        EXPECT_EQ(runCli({"--root", box.root().string(), "check", package.string()}).status, run.status)
            << package;
    }
    EXPECT_TRUE(fs::is_empty(box.extensionsFolder()));
}

TEST(RealWorldCheck, InstalledManifestsListWithBoundsAsTheSchemaReadsThem) {
    if (!fs::is_directory(kRealWorld / "manifests"))
        GTEST_SKIP() << "no real-world manifests beside the checkout";
    Sandbox box;
    machineWithHosts(box);
    std::size_t readable = 0;
    for (const fs::path& manifest : filesIn(kRealWorld / "manifests", ".xml")) {
        // Each manifest goes into its own folder, named after the file stem, at CSXS/manifest.xml,
        // where list looks for it.
        const fs::path folder = box.extensionsFolder() / manifest.stem();
        fs::create_directories(folder / "CSXS");
        fs::copy_file(manifest, folder / "CSXS" / "manifest.xml");
        // Manifests that readManifestFile rejects still stay in the extensions folder, so list
        // must cope with them and still exit 0.
        try {
            readManifestFile(manifest);
            ++readable;
        } catch (const Failure&) {
        }
    }
    const test::CliRun run = runCli({"--root", box.root().string(), "list", "--json"});
    ASSERT_EQ(run.status, 0) << run.err;
    // More than 150 of the corpus must parse.
    EXPECT_GT(readable, 150u);
    EXPECT_FALSE(std::regex_search(run.out, kBracketInBound)) << run.out;
    // A half-open range and a bare minimum, from manifests in the set.
    EXPECT_NE(run.out.find("{\"code\": \"IDSN\", \"minVersion\": \"11.0\", \"maxVersion\": \"99.9\"}"),
              std::string::npos);
    // A manifest with only a minimum version must list an empty maxVersion, not a bound holding a
    // bracket.
    EXPECT_TRUE(
        std::regex_search(run.out, std::regex("\"minVersion\": \"1[0-9]\\.0\", \"maxVersion\": \"\"")));
    EXPECT_NE(run.out.find("\"signature\": {\"status\": \"unsigned\""), std::string::npos);
}

}  // namespace
}  // namespace plugwell
