#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "Sandbox.h"
#include "install/FindExtension.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::manifestXml;
using test::Sandbox;

// Tone is installed for all users and for the user; Grid for all users only; a folder without a
// readable manifest, and the backup an install left behind, sit beside them.
class FindExtensionTest : public ::testing::Test {
protected:
    FindExtensionTest() {
        box.addExtension("tone", manifestXml("com.example.tone", "Tone", "2.1", {}));
        box.addExtension("my-tone", manifestXml("com.example.tone", "My Tone", "2.2", {}),
                         ExtensionScope::User);
        box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1.0", {}));
        box.write(fs::relative(box.extensionsFolder() / "broken" / "CSXS" / "manifest.xml", box.root()), "<");
        box.addExtension(".plugwell-old-grid", manifestXml("com.example.old", "Old", "0.9", {}));
    }

    // "system:<folder name>" and "user:<folder name>" for what was found, else the problem.
    std::string found(const std::string& wanted, std::optional<ExtensionScope> scope = std::nullopt) const {
        const FoundExtensions result = findExtension(box.folders(), wanted, scope);
        if (!result.found()) {
            return result.problem;
        }
        std::string text;
        for (const std::optional<FoundExtension>& copy : {result.system, result.user}) {
            if (copy) {
                // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on one long sum.
                if (!text.empty()) {
                    text += ' ';
                }
                text += copy->scope == ExtensionScope::User ? "user:" : "system:";
                text += copy->folder.filename().string();
                text += '=';
                text += copy->name;
            }
        }
        return text;
    }

    Sandbox box;
};

TEST_F(FindExtensionTest, ByBundleIdThenByFolderNameInTheScopesAsked) {
    struct Case {
        const char* wanted;
        std::optional<ExtensionScope> scope;
        const char* found;
    };
    const Case cases[] = {
        {"com.example.tone", std::nullopt, "system:tone=Tone user:my-tone=My Tone"},
        {"com.example.tone", ExtensionScope::User, "user:my-tone=My Tone"},
        {"com.example.tone", ExtensionScope::System, "system:tone=Tone"},
        {"grid", std::nullopt, "system:grid=Grid"},
        // A folder whose manifest cannot be read is still found by its name, to be removed.
        {"broken", std::nullopt, "system:broken=broken"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(found(c.wanted, c.scope), c.found) << c.wanted;
    }
}

TEST_F(FindExtensionTest, NothingOutsideTheFoldersAndNoInstallLeftoverIsFound) {
    const std::string system = box.extensionsFolder().string();
    const std::string user = box.userExtensionsFolder().string();
    const std::string none = "' is not installed: no extension with that bundle id or folder name in ";
    EXPECT_EQ(found("com.example.grid", ExtensionScope::User), "'com.example.grid" + none + user);
    EXPECT_EQ(found("my-tone", ExtensionScope::System), "'my-tone" + none + system);
    for (const char* wanted : {"..", ".", "grid/CSXS", "", ".plugwell-old-grid", "com.example.old"}) {
        std::string expected = "'";  // built step by step: GCC 12 warns falsely (-Wrestrict) on "'" + ...
        expected += wanted;
        expected += none + system + " or " + user;
        EXPECT_EQ(found(wanted), expected) << wanted;
    }
}

TEST_F(FindExtensionTest, ABundleIdInTwoFoldersOfOneScopeNamesThem) {
    box.addExtension("tone-copy", manifestXml("com.example.tone", "Tone", "2.0", {}));
    // The folders come one per line, in the order the extensions folder lists them.
    std::istringstream problem(found("com.example.tone"));
    std::vector<std::string> lines;
    for (std::string line; std::getline(problem, line);) {
        lines.push_back(line);
    }
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0],
              "several extensions have the bundle id 'com.example.tone'; name the folder to remove instead:");
    std::sort(lines.begin() + 1, lines.end());
    EXPECT_EQ(lines[1], "  tone");
    EXPECT_EQ(lines[2], "  tone-copy");
    EXPECT_EQ(found("tone-copy"), "system:tone-copy=Tone");
}

}  // namespace
}  // namespace plugwell
