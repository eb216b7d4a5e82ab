#include <gtest/gtest.h>

#include <algorithm>

#include "Sandbox.h"
#include "Unprivileged.h"
#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/ExtensionFolders.h"
#include "catalogue/InstalledBundle.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::manifestXml;
using test::Sandbox;

std::vector<AdobeExtension> byBundleId(std::vector<AdobeExtension> extensions) {
    std::sort(extensions.begin(), extensions.end(),
              [](const AdobeExtension& a, const AdobeExtension& b) { return a.bundleId < b.bundleId; });
    return extensions;
}

TEST(ExtensionDiscovery, ReadsTheManifestOfEachExtensionFolder) {
    Sandbox box;
    const fs::path folder = box.addExtension(
        "unrelated-folder-name", manifestXml("com.example.tone", "Tone", "2.1",
                                             {{"PHXS", "[14.0,99.9]"}, {"ILST", "25.0"}, {"IDSN", "[1,2)"}}));
    const std::vector<AdobeExtension> found = readExtensionCatalogue(box.folders());

    ASSERT_EQ(found.size(), 1u);
    const AdobeExtension& tone = found[0];
    EXPECT_EQ(tone.name, "Tone");
    EXPECT_EQ(tone.version, "2.1");
    EXPECT_EQ(tone.bundleId, "com.example.tone");
    EXPECT_EQ(tone.path, folder);
    ASSERT_EQ(tone.hostApps.size(), 3u);
    EXPECT_EQ(tone.hostApps[0].code, "PHXS");
    EXPECT_EQ(tone.hostApps[0].range.min, "14.0");
    EXPECT_EQ(tone.hostApps[0].range.max, "99.9");
    EXPECT_EQ(tone.hostApps[1].code, "ILST");
    EXPECT_EQ(tone.hostApps[1].range.min, "25.0");  // a bare version is a minimum
    EXPECT_EQ(tone.hostApps[1].range.max, "");
    EXPECT_EQ(tone.hostApps[2].range.min, "1");
    EXPECT_EQ(tone.hostApps[2].range.max, "2");  // a parenthesis is never part of a bound
    EXPECT_FALSE(tone.hostApps[2].range.maxIncluded);
    EXPECT_EQ(tone.hostApps[2].version, "[1,2)");
}

struct IdCase {
    const char* id;
    bool listed;
};

void PrintTo(const IdCase& c, std::ostream* os) {
    *os << c.id << (c.listed ? " listed" : " left out");
}

class VendorPrefixTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(VendorPrefixTest, LeavesOutBundleIdsStartingWithTheVendorPrefix) {
    Sandbox box;
    box.addExtension("x", manifestXml(GetParam().id, "X", "1", {{"PHXS", "[1,2]"}}));
    EXPECT_EQ(readExtensionCatalogue(box.folders()).size(), GetParam().listed ? 1u : 0u) << GetParam().id;
}

INSTANTIATE_TEST_SUITE_P(Ids, VendorPrefixTest,
                         ::testing::Values(IdCase{"com.adobe.ccx.start", false}, IdCase{"COM.ADOBE.X", false},
                                           IdCase{"com.adobe", false}, IdCase{"com.adobeinc.tool", false},
                                           IdCase{"com.adob", true}, IdCase{"org.adobe.x", true},
                                           IdCase{"com.example.adobe", true}));

TEST(ExtensionDiscovery, FallsBackToTheBundleIdForAnEmptyName) {
    Sandbox box;
    box.addExtension("a", manifestXml("com.example.a", "", "1", {}));
    box.addExtension("b", "<ExtensionManifest ExtensionBundleVersion=\"3\"/>");  // no id, no name
    const std::vector<AdobeExtension> found = byBundleId(readExtensionCatalogue(box.folders()));

    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0].name, "");
    EXPECT_EQ(found[0].version, "3");
    EXPECT_EQ(found[1].name, "com.example.a");
    EXPECT_TRUE(found[1].hostApps.empty());
}

TEST(ExtensionDiscovery, SkipsFoldersWithoutAReadableManifestAndGoesOn) {
    Sandbox box;
    box.addExtension("good", manifestXml("com.example.good", "Good", "1", {{"PHXS", "[1,2]"}}));
    box.addExtension("broken", "<ExtensionManifest ExtensionBundleId=\"com.example.broken\"");
    box.addExtension("binary", std::string("\xff\xfe\x00<x", 5));
    box.write("Library/Application Support/Adobe/CEP/extensions/plain-file.xml", "<x/>");
    box.write("Library/Application Support/Adobe/CEP/extensions/no-csxs/index.html", "<html/>");
    box.write("Library/Application Support/Adobe/CEP/extensions/csxs-file/CSXS", "not a folder");
    fs::create_directories(box.extensionsFolder() / "folder-manifest" / "CSXS" / "manifest.xml");

    const std::vector<AdobeExtension> found = readExtensionCatalogue(box.folders());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleId, "com.example.good");
}

TEST(ExtensionDiscovery, SurvivesHostileManifests) {
    Sandbox box;
    std::string deep;
    for (int i = 0; i < 20000; ++i)
        deep += "<a>";
    box.addExtension("deep", "<ExtensionManifest ExtensionBundleId=\"com.example.deep\">" + deep);
    // Over the manifest size limit: refused, like a broken one.
    box.addExtension("huge",
                     manifestXml("com.example.huge", std::string(4 << 20, 'n'), "1", {{"PHXS", "[1,2]"}}));
    box.addExtension("utf8",
                     manifestXml("com.example.bad\xc3\x28utf8", "Bad \xff name", "1", {{"PHXS", "[1,2]"}}));

    const std::vector<AdobeExtension> found = byBundleId(readExtensionCatalogue(box.folders()));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleId, "com.example.bad\xc3\x28utf8");
}

TEST(ExtensionDiscovery, ListsALinkedExtensionFolderAsTheLinkItself) {
    Sandbox box;
    const fs::path elsewhere = box.write("Developer/panel/CSXS/manifest.xml",
                                         manifestXml("com.example.dev", "Dev", "0.1", {{"PHXS", "[1,2]"}}))
                                   .parent_path()
                                   .parent_path();
    fs::create_directories(box.extensionsFolder());
    fs::create_directory_symlink(elsewhere, box.extensionsFolder() / "dev-link");

    const std::vector<AdobeExtension> found = readExtensionCatalogue(box.folders());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, box.extensionsFolder() / "dev-link");
}

// What the user cannot open, found as the user: a locked file, a locked folder once (not what it
// holds); never through a link; at most as many as asked for.
TEST(ExtensionDiscovery, UnreadableFilesAreTheOnesTheUserCannotOpen) {
    const std::optional<test::Account> account = test::nobody();
    if (!account) {
        GTEST_SKIP() << "needs root and the nobody account";
    }
    Sandbox box;
    const fs::path folder = box.addExtension("locked", manifestXml("com.example.locked", "Locked", "1", {}));
    box.write(fs::relative(folder / "js" / "open.js", box.root()), "x");
    box.write(fs::relative(folder / "js" / "secret.js", box.root()), "x");
    box.write(fs::relative(folder / "private" / "inner.js", box.root()), "x");
    fs::create_symlink(folder / "js" / "secret.js", folder / "link.js");
    test::giveTree(folder, *account, box.root());
    fs::permissions(folder / "js" / "secret.js", fs::perms::none);
    fs::permissions(folder / "private", fs::perms::none);

    const auto asNobody = [&](std::size_t limit) {
        const test::ChildRun child = test::runAs(*account, [&] {
            std::vector<std::string> found = unreadableFiles(folder, limit);
            std::sort(found.begin(), found.end());
            std::string text;
            for (const std::string& file : found) {
                text += file + "\n";
            }
            return text;
        });
        EXPECT_EQ(child.status, 0);
        return child.text;
    };
    EXPECT_EQ(asNobody(5), "js/secret.js\nprivate\n");
    const std::string one = asNobody(1);
    EXPECT_TRUE(one == "js/secret.js\n" || one == "private\n") << one;
    EXPECT_TRUE(unreadableFiles(folder, 5).empty());  // root opens everything
}

TEST(ExtensionDiscovery, MissingFoldersGiveAnEmptyList) {
    Sandbox box;
    EXPECT_TRUE(readExtensionCatalogue(box.folders()).empty());
    box.write("Library/Application Support/Adobe/CEP/readme", "no extensions folder");
    EXPECT_TRUE(readExtensionCatalogue(box.folders()).empty());
}

}  // namespace
}  // namespace plugwell

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::manifestXml;
using test::Sandbox;

TEST(InstalledExtensions, ListsBothScopesEachRecordWithItsScope) {
    Sandbox box;
    const std::string tone = manifestXml("com.example.tone", "Tone", "2.1", {{"PHXS", "[1,2]"}});
    const fs::path shared = box.addExtension("tone", tone);
    const fs::path mine = box.addExtension("Tone Curves", tone, ExtensionScope::User);
    box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1", {}), ExtensionScope::User);

    const std::vector<AdobeExtension> found =
        readInstalledExtensions(box.folders(), VendorExtensions::Hidden);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].path, shared);  // the shared folder's come first
    EXPECT_EQ(found[0].scope, ExtensionScope::System);
    for (std::size_t i = 1; i < found.size(); ++i) {
        EXPECT_EQ(found[i].scope, ExtensionScope::User) << found[i].bundleId;
        EXPECT_EQ(found[i].path->parent_path(), box.userExtensionsFolder());
    }
    EXPECT_EQ(std::count_if(found.begin(), found.end(),
                            [](const AdobeExtension& e) { return e.bundleId == "com.example.tone"; }),
              2);
    EXPECT_TRUE(
        std::any_of(found.begin(), found.end(), [&](const AdobeExtension& e) { return e.path == mine; }));

    // The shared-folder listing keeps its meaning: the user's extensions are not in it.
    EXPECT_EQ(readExtensionCatalogue(box.folders()).size(), 1u);
}

TEST(InstalledExtensions, VendorExtensionsAreKeptOnlyWhenAskedFor) {
    Sandbox box;
    box.addExtension("PProPanel", manifestXml("com.adobe.PProPanel", "PProPanel", "11", {}));
    box.addExtension("cc", manifestXml("COM.ADOBE.cc", "CC", "1", {}), ExtensionScope::User);
    box.addExtension("mine", manifestXml("com.example.mine", "Mine", "1", {}), ExtensionScope::User);

    EXPECT_EQ(readInstalledExtensions(box.folders(), VendorExtensions::Hidden).size(), 1u);
    const std::vector<AdobeExtension> all = readInstalledExtensions(box.folders(), VendorExtensions::Shown);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].bundleId, "com.adobe.PProPanel");
    EXPECT_TRUE(isVendorBundleId(all[0].bundleId));
}

struct ManifestSpelling {
    const char* path;  // inside the extension folder
    bool found;
};

void PrintTo(const ManifestSpelling& c, std::ostream* os) {
    *os << c.path;
}

class ManifestLetterCase : public ::testing::TestWithParam<ManifestSpelling> {};

TEST_P(ManifestLetterCase, FindsTheManifestInAnyLetterCase) {
    Sandbox box;
    const fs::path folder = box.userExtensionsFolder() / "panel";
    box.write(fs::relative(folder, box.root()) / GetParam().path, manifestXml("com.example.p", "P", "1", {}));
    const std::vector<AdobeExtension> found =
        readInstalledExtensions(box.folders(), VendorExtensions::Hidden);
    ASSERT_EQ(found.size(), GetParam().found ? 1u : 0u);
    if (GetParam().found) {
        EXPECT_EQ(findManifest(folder), folder / GetParam().path);
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, ManifestLetterCase,
                         ::testing::Values(ManifestSpelling{"CSXS/manifest.xml", true},
                                           ManifestSpelling{"csxs/manifest.xml", true},
                                           ManifestSpelling{"CSXS/Manifest.xml", true},
                                           ManifestSpelling{"cSxS/MANIFEST.XML", true},
                                           ManifestSpelling{"csxs/manifest.xml.bak", false},
                                           ManifestSpelling{"csx/manifest.xml", false},
                                           ManifestSpelling{"manifest.xml", false}));

TEST(InstalledExtensions, TheExactSpellingWinsWhenACaseSensitiveDiskHoldsTwo) {
    Sandbox box;
    const fs::path folder = box.addExtension("panel", manifestXml("com.example.right", "Right", "1", {}));
    box.write(fs::relative(folder, box.root()) / "csxs" / "manifest.xml",
              manifestXml("com.example.wrong", "Wrong", "1", {}));
    const std::vector<AdobeExtension> found = readExtensionCatalogue(box.folders());
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].bundleId, "com.example.right");
}

TEST(InstalledExtensions, InstallBackupAndStagingFoldersAreNeverListed) {
    Sandbox box;
    const std::string tone = manifestXml("com.example.tone", "Tone", "2", {});
    box.addExtension("tone", tone);
    for (const ExtensionScope scope : {ExtensionScope::System, ExtensionScope::User}) {
        box.addExtension("tone.plugwell-old-1a2b3c", tone, scope);
        box.addExtension("tone.plugwell-new-x9", tone, scope);
        box.addExtension(".plugwell-new-", tone, scope);
        box.addExtension(".plugwell-absent-1a2b3c4d-1", tone, scope);
        box.addExtension(".Plugwell-Old-1a2b3c4d-1", tone, scope);  // one name on a Mac's disk
    }
    const std::vector<AdobeExtension> found = readInstalledExtensions(box.folders(), VendorExtensions::Shown);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path->filename(), "tone");
    EXPECT_FALSE(isTransactionFolderName("tone.plugwell-older"));
    EXPECT_FALSE(isTransactionFolderName("plugwell-new-tone"));
    // The install's own search for the folder that holds a bundle id skips them too.
    const std::vector<AdobeExtension> holding =
        findInstalledBundle(box.extensionsFolder(), "com.example.tone");
    ASSERT_EQ(holding.size(), 1u);
    EXPECT_EQ(holding[0].path->filename(), "tone");
    EXPECT_TRUE(findInstalledBundle(box.userExtensionsFolder(), "com.example.tone").empty());
}

TEST(InstalledExtensions, AUserFolderThatIsTheSharedOneIsListedOnce) {
    Sandbox box;
    box.addExtension("tone", manifestXml("com.example.tone", "Tone", "2", {}));
    WellKnownFolders folders = box.folders();
    folders.userAppData = folders.sharedAppData;  // an account whose home is "/"
    const std::vector<AdobeExtension> found = readInstalledExtensions(folders, VendorExtensions::Hidden);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].scope, ExtensionScope::System);
}

}  // namespace
}  // namespace plugwell
