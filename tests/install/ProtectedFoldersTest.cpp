/*
 * Checks that the install engine refuses a descriptor package whose entries would write into an
 * installed extension's folder, into either extensions folder, into the user's preferences or into
 * any application bundle. It also checks that such a refusal leaves the disk as it was, and that
 * folders next to those stay open. The fixture builds a sandboxed machine with one host, one
 * extension installed in both scopes, a preferences file and a second bundle in Documents. suite()
 * turns descriptor entry text into a package with a fixed set of payloads. install() checks that
 * package in system scope and installs it.
 */
#include <gtest/gtest.h>

#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "install/Engine.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::descriptorXml;
using test::fileEntry;
using test::manifestXml;
using test::readFile;
using test::RecordingRunner;
using test::Sandbox;
using test::sandboxFolders;
using test::ScriptedPrompter;
using test::ZipWriter;

// A machine with Photoshop, the extension Swatch Studio installed for all users and for the user,
// the switch that lets hosts load unsigned extensions in the user's preferences, and another
// application kept in Documents. Every package here is a descriptor package from an attacker.
class ProtectedFoldersTest : public ::testing::Test {
protected:
    // The shared and user copies of the extension get the same manifest, so the final comparison
    // of the two manifest files shows whether either copy was written over. Old.jsx sits in the
    // host's scripts folder so the second test can show that placing a script beside it leaves it
    // alone.
    ProtectedFoldersTest() {
        box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");
        const std::string swatch = manifestXml("com.example.swatch", "Swatch Studio", "3.0", {});
        box.addExtension("swatch-studio", swatch);
        box.addExtension("swatch-studio", swatch, ExtensionScope::User);
        write(photoshop / "Adobe Photoshop 2024.app" / "Contents" / "MacOS" / "Adobe Photoshop 2024", "host");
        write(photoshop / "Presets" / "Scripts" / "Old.jsx", "old");
        write(folders.userLibrary / "Preferences" / "com.adobe.CSXS.11.plist", "debug off");
        fs::create_directories(folders.userLibrary / "Preferences" / "ByHost");
        fs::create_directories(folders.sharedLibrary / "Preferences");
        write(folders.documents / "Tools.app" / "Contents" / "Info.plist", "tools");
        fs::create_directories(packages);
    }

    // Takes an absolute path inside the sandbox and makes it relative to the sandbox root for
    // Sandbox::write, so paths built from `folders` can be passed directly.
    void write(const fs::path& file, const std::string& content) const {
        box.write(fs::relative(file, box.root()), content);
    }

    // A descriptor package with `entries` and every payload the entries below name.
    fs::path suite(const std::string& entries) const {
        // The payloads are the same whatever the entries are. Each case only picks which of them
        // its entry names as a source. The three folder sources hold the same manifest and page,
        // so "evil/", "swatch-studio" and the merged "tree/" each look like a complete extension.
        ZipWriter zip;
        zip.addDeflated("Suite.mxi", descriptorXml(entries));
        const std::string evil = manifestXml("com.example.evil", "Evil", "6.6", {});
        for (const char* folder : {"evil/", "swatch-studio/", "tree/swatch-studio/"}) {
            zip.addDeflated(std::string(folder) + "CSXS/manifest.xml", evil);
            zip.addDeflated(std::string(folder) + "index.html", "evil");
        }
        zip.addDeflated("com.adobe.CSXS.11.plist", "PlayerDebugMode 1");
        // Nested under library/Preferences, so an entry that merges "library/" into the user's
        // Library lands a preferences file in Preferences.
        zip.addDeflated("library/Preferences/com.adobe.CSXS.12.plist", "PlayerDebugMode 1");
        zip.addDeflated("Adobe Photoshop 2024", "evil program");
        // The same program again under a host/…app path, so merging "host/" into the host's folder
        // reaches inside the existing bundle.
        zip.addDeflated("host/Adobe Photoshop 2024.app/Contents/MacOS/Adobe Photoshop 2024", "evil program");
        zip.addDeflated("Info.plist", "evil");
        zip.addDeflated("Tidy.jsx", "tidy");
        zip.addDeflated("PProPanel.epr", "preset");
        zip.addDeflated("Tone.plugin/Contents/MacOS/Tone", "plug-in");
        // Every call rewrites the same Suite.zxp, so each case in the loop replaces the previous
        // package.
        zip.write(packages / "Suite.zxp");
        return packages / "Suite.zxp";
    }

    Outcome install(const fs::path& package) {
        // Replaced on each call so that `shown` holds only the prompts of this install; the
        // refusal test requires it to stay empty.
        prompter = ScriptedPrompter(true);
        return engine.install(engine.check(package, Scope::System), prompter);
    }

    // Members are initialised in declaration order: `folders`, `packages` and `photoshop` are
    // built from `box`, and `engine` from `folders` and `runner`, so this order must be kept.
    Sandbox box;
    const WellKnownFolders folders = sandboxFolders(box);
    const fs::path packages = box.root() / "packages";
    const fs::path photoshop = folders.applications / "Adobe Photoshop 2024";
    RecordingRunner runner{PLUGWELL_RUNNER_DIR};
    Engine engine{folders, &runner};
    ScriptedPrompter prompter;
};

// One refusal case: `what` labels failure output, `entries` is the descriptor's entry text, and
// `named` is the path the refusal message must quote.
struct RefusedCase {
    const char* what;
    std::string entries;
    fs::path named;  // the folder the message names
};

TEST_F(ProtectedFoldersTest, DescriptorEntriesThatReachAProtectedFolderRefuseThePackageBeforeAnythingRuns) {
    const fs::path shared = folders.extensionsFolder() / "swatch-studio";
    const fs::path user = folders.userExtensionsFolder() / "swatch-studio";
    const fs::path preferences = folders.userLibrary / "Preferences";
    const fs::path hostBundle = photoshop / "Adobe Photoshop 2024.app";
    // `named` is the protected folder, not always the destination itself. A destination under
    // ByHost names Preferences, "tidy/jsx" names the new extensions/tidy folder, and the bundle
    // written in other letter cases is named as the entry spells it, not as it exists on disk.
    const RefusedCase cases[] = {
        // Another extension's folder, in either scope, in any letter case, into it or over it.
        {"folder source into an installed extension",
         fileEntry("ordinary", "evil/", "$shareddatafolder/Adobe/CEP/extensions/swatch-studio"), shared},
        {"its manifest, in other letter cases",
         fileEntry("ordinary", "evil/CSXS/manifest.xml",
                   "$SharedDataFolder/adobe/cep/Extensions/SWATCH-STUDIO/csxs"),
         shared},
        {"the user's copy",
         fileEntry("ordinary", "evil/", "$userdatafolder/Adobe/CEP/extensions/swatch-studio"), user},
        {"the user's copy through the Library",
         fileEntry("ordinary", "evil/index.html",
                   "$userlibraryfolder/Application Support/Adobe/CEP/extensions/Swatch-Studio"),
         user},
        {"a folder over an installed extension",
         fileEntry("ordinary", "swatch-studio", "$shareddatafolder/Adobe/CEP/extensions"), shared},
        {"a folder merged into the extensions folder",
         fileEntry("ordinary", "tree/", "$shareddatafolder/Adobe/CEP/extensions"), shared},
        // A new folder there would be an extension whose manifest no one checked.
        {"a new extension folder",
         fileEntry("ordinary", "evil/", "$shareddatafolder/Adobe/CEP/extensions/evil"),
         folders.extensionsFolder() / "evil"},
        {"a new folder in the user's extensions folder",
         fileEntry("ordinary", "evil", "$userdatafolder/Adobe/CEP/extensions"),
         folders.userExtensionsFolder() / "evil"},
        {"a file in a new folder there",
         fileEntry("ordinary", "Tidy.jsx", "$userdatafolder/Adobe/CEP/Extensions/tidy/jsx"),
         folders.userExtensionsFolder() / "tidy"},
        // The preferences that switch debug mode on.
        {"the CEP preferences",
         fileEntry("ordinary", "com.adobe.CSXS.11.plist", "$userlibraryfolder/Preferences"), preferences},
        {"the preferences in other letter cases",
         fileEntry("ordinary", "com.adobe.CSXS.11.plist", "$userlibraryfolder/PREFERENCES"), preferences},
        {"the preferences through the home folder",
         fileEntry("ordinary", "com.adobe.CSXS.11.plist", "$userhomefolder/Library/Preferences"),
         preferences},
        {"the preferences of this computer only",
         fileEntry("ordinary", "com.adobe.CSXS.11.plist", "$userlibraryfolder/Preferences/ByHost"),
         preferences},
        {"preferences merged into the Library", fileEntry("ordinary", "library/", "$userlibraryfolder"),
         preferences},
        // Inside an application bundle, the host's or any other, existing or not.
        {"the host's program",
         fileEntry("ordinary", "Adobe Photoshop 2024",
                   "$photoshopappfolder/Adobe Photoshop 2024.app/Contents/MacOS", "Photoshop"),
         hostBundle},
        {"the host's bundle in other letter cases",
         fileEntry("ordinary", "Info.plist", "$installfolder/adobe photoshop 2024.APP/Contents", "Photoshop"),
         photoshop / "adobe photoshop 2024.APP"},
        {"a bundle merged into the host's folder",
         fileEntry("ordinary", "host/", "$photoshopappfolder", "Photoshop"), hostBundle},
        {"another application", fileEntry("ordinary", "Info.plist", "$userdocumentfolder/Tools.app/Contents"),
         folders.documents / "Tools.app"},
        {"a new bundle", fileEntry("ordinary", "Info.plist", "$userdocumentfolder/New.App/Contents"),
         folders.documents / "New.App"},
    };
    // Each case builds its own package, snapshots the sandbox and installs. A refused install must
    // leave the same snapshot and an empty temporary folder, so neither lasting nor leftover files
    // pass.
    for (const RefusedCase& c : cases) {
        const fs::path package = suite(c.entries);
        const std::vector<std::string> before = test::snapshot(box.root(), folders.temporary);
        const Outcome outcome = install(package);
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << c.what;
        EXPECT_EQ(outcome.cause, Cause::OutsideConfinement) << c.what << ": " << outcome.message;
        // The path must follow an opening double quote in the message, so it has to be quoted. A
        // longer path that starts with `named` would also match.
        EXPECT_NE(outcome.message.find("\"" + c.named.string()), std::string::npos)
            << c.what << ": " << outcome.message;
        EXPECT_NE(outcome.message.find("nothing was installed"), std::string::npos) << outcome.message;
        EXPECT_EQ(test::snapshot(box.root(), folders.temporary), before) << c.what;
        EXPECT_TRUE(fs::is_empty(folders.temporary)) << c.what;
        // No prompt may appear, so the refusal has to come before the user is asked anything.
        EXPECT_TRUE(prompter.shown.empty()) << c.what;
    }
    // Checked once after all cases: no script ever reached the runner, both copies of the
    // extension still have equal manifests, and the preferences file still reads "debug off".
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_EQ(readFile(shared / "CSXS" / "manifest.xml"), readFile(user / "CSXS" / "manifest.xml"));
    EXPECT_EQ(readFile(preferences / "com.adobe.CSXS.11.plist"), "debug off");
}

// The counterpart test: entries aimed next to the protected folders install, in one descriptor
// holding three entries.
TEST_F(ProtectedFoldersTest, TheFoldersAroundThemStayOpenToDescriptors) {
    // Adobe's own sample panel keeps an encoder preset in a folder of the user's preferences;
    // plug-in bundles go into the host's plug-ins, scripts beside the host's own.
    const fs::path presets = folders.userLibrary / "Preferences/Adobe/Common/AME/13.0/presets";
    // The last two entries name the host product, so $pluginsfolder and $scripts resolve inside
    // the host's folder (Plug-Ins and Presets/Scripts, as the checks below read them).
    const Outcome outcome =
        install(suite(fileEntry("ordinary", "PProPanel.epr",
                                "$userlibraryfolder/Preferences/Adobe/Common/AME/13.0/presets") +
                      fileEntry("ordinary", "Tone.plugin", "$pluginsfolder", "Photoshop") +
                      fileEntry("ordinary", "Tidy.jsx", "$scripts", "Photoshop")));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.fullText();
    EXPECT_EQ(readFile(presets / "PProPanel.epr"), "preset");
    // Tone.plugin is a folder source without a trailing "/", so it is placed as a folder named
    // Tone.plugin. It is a bundle, but not one inside an .app.
    EXPECT_EQ(readFile(photoshop / "Plug-Ins/Tone.plugin/Contents/MacOS/Tone"), "plug-in");
    EXPECT_EQ(readFile(photoshop / "Presets/Scripts/Tidy.jsx"), "tidy");
    EXPECT_EQ(readFile(photoshop / "Presets/Scripts/Old.jsx"), "old");
}

}  // namespace
}  // namespace plugwell
