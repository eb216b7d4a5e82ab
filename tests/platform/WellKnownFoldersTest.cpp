/*
 * Checks how WellKnownFolders lays out the standard folders, both under a chosen root that stands
 * in for the file system and on the real system. Every folder except the temporary one is placed
 * under the root. The extension folders are taken either by scope or from the plain and user
 * accessors, and both ways give the same paths.
 */
#include <gtest/gtest.h>

#include "platform/WellKnownFolders.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;

// The trailing slash of the given root is dropped from every derived path. The home folder is only
// pinned to its parent, so the user's name can be anything.
TEST(WellKnownFolders, SandboxRootHoldsEveryFolderButTheTemporaryOne) {
    const WellKnownFolders f = WellKnownFolders::forRoot("/sandbox/root/");
    EXPECT_TRUE(f.sandboxed);
    EXPECT_EQ(f.root, "/sandbox/root");
    EXPECT_EQ(f.system, "/sandbox/root/System");
    EXPECT_EQ(f.sharedLibrary, "/sandbox/root/Library");
    EXPECT_EQ(f.sharedAppData, "/sandbox/root/Library/Application Support");
    EXPECT_EQ(f.applications, "/sandbox/root/Applications");
    EXPECT_EQ(f.sharedDocuments, "/sandbox/root/Users/Shared");
    EXPECT_EQ(f.home.parent_path(), "/sandbox/root/Users");
    EXPECT_EQ(f.userAppData, f.home / "Library" / "Application Support");
    EXPECT_EQ(f.desktop, f.home / "Desktop");
    EXPECT_EQ(f.documents, f.home / "Documents");
    EXPECT_EQ(f.catalogueFolder(), "/sandbox/root/Library/Application Support/Adobe/PCF");
    EXPECT_EQ(f.extensionsFolder(), "/sandbox/root/Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(f.extensionsFolder(ExtensionScope::System), f.extensionsFolder());
    EXPECT_EQ(f.userExtensionsFolder(), f.home / "Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(f.extensionsFolder(ExtensionScope::User), f.userExtensionsFolder());
    EXPECT_FALSE(f.temporary.empty());
    // rfind with position 0 tests whether the string starts with the prefix, so this asserts that
    // the temporary folder lies outside the root.
    EXPECT_NE(f.temporary.string().rfind("/sandbox/root", 0), 0u);
}

// A relative root is resolved against the current working directory when forRoot is called.
TEST(WellKnownFolders, RelativeRootIsMadeAbsolute) {
    const WellKnownFolders f = WellKnownFolders::forRoot("some/dir");
    EXPECT_TRUE(f.root.is_absolute());
    EXPECT_EQ(f.root, fs::current_path() / "some" / "dir");
}

// forSystem is not sandboxed, so system paths start at "/" while user paths still hang off the
// real home folder.
TEST(WellKnownFolders, SystemUsesTheMacLocations) {
    const WellKnownFolders f = WellKnownFolders::forSystem();
    EXPECT_FALSE(f.sandboxed);
    EXPECT_EQ(f.extensionsFolder(), "/Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(f.userExtensionsFolder(), f.home / "Library/Application Support/Adobe/CEP/extensions");
    EXPECT_EQ(f.applications, "/Applications");
    EXPECT_EQ(f.system, "/System");
}

}  // namespace
}  // namespace plugwell
