#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "Sandbox.h"
#include "install/Confinement.h"
#include "install/DestinationTokens.h"
#include "install/ProductMatch.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::Sandbox;

AdobeApp host(const std::string& code, const std::string& name, const std::string& product,
              const WellKnownFolders& folders) {
    AdobeApp app;
    app.signature = code;
    app.name = name;
    app.product = product;
    app.version = "1.0";
    app.installDir = folders.applications / name;
    return app;
}

std::vector<std::string> names(const std::vector<AdobeApp>& hosts) {
    std::vector<std::string> result;
    for (const AdobeApp& app : hosts) {
        result.push_back(app.signature);
    }
    return result;
}

struct ProductCase {
    const char* products;
    std::vector<std::string> hosts;
    std::vector<std::string> notFound;
};

TEST(ProductMatch, ListsAndOtherFormsFindTheInstalledHosts) {
    const WellKnownFolders folders = WellKnownFolders::forRoot("/r");
    const std::vector<AdobeApp> installed = {host("PHSP", "Adobe Photoshop 2024", "photoshop", folders),
                                             host("PPRO", "Adobe Premiere Pro 2024", "premierepro", folders),
                                             host("ILST", "Adobe Illustrator 2024", "illustrator", folders)};
    const ProductCase cases[] = {
        {"", {"PHSP", "PPRO", "ILST"}, {}},
        {"Photoshop", {"PHSP"}, {}},
        {"Photoshop,Photoshop32,Photoshop64", {"PHSP"}, {}},
        {" photoshop , ILLUSTRATOR ", {"PHSP", "ILST"}, {}},
        {"Premiere", {"PPRO"}, {}},
        {"Premiere Pro", {"PPRO"}, {}},
        {"Flash", {}, {"Flash"}},
        {"Photoshop,InDesign,InDesign64", {"PHSP"}, {"InDesign"}},
        {"Photoshop32", {"PHSP"}, {}},
        {"Photo", {}, {"Photo"}},
    };
    for (const ProductCase& c : cases) {
        const ProductMatch match = matchProducts(c.products, installed);
        EXPECT_EQ(names(match.hosts), c.hosts) << c.products;
        EXPECT_EQ(match.notFound, c.notFound) << c.products;
    }
    // A host whose specifier word differs still matches by its product code.
    AdobeApp oddWord = host("PHXS", "Adobe Photoshop CC", "ps", folders);
    EXPECT_EQ(names(matchProducts("Photoshop", {oddWord}).hosts), std::vector<std::string>{"PHXS"});
}

struct DestinationCase {
    const char* destination;
    const char* hostCode;  // "" for no host
    const char* expected;  // <name> for a folder; "skip" for a skipped entry
};

TEST(ResolveDestination, LeadingTokenNamesTheFolderOrGivesAReason) {
    const WellKnownFolders f = WellKnownFolders::forRoot("/r");
    const AdobeApp photoshop = host("PHXS", "Adobe Photoshop 2024", "photoshop", f);
    const AdobeApp illustrator = host("ILST", "Adobe Illustrator 2024", "illustrator", f);
    const AdobeApp premiere = host("PPRO", "Adobe Premiere Pro 2024", "premierepro", f);
    const std::map<std::string, AdobeApp> hosts = {
        {"PHXS", photoshop}, {"ILST", illustrator}, {"PPRO", premiere}};
    const std::map<std::string, fs::path> places = {
        {"<ps>", *photoshop.installDir},
        {"<ai>", *illustrator.installDir},
        {"<pr>", *premiere.installDir},
        {"<library>", f.sharedLibrary},
        {"<shareddata>", f.sharedAppData},
        {"<userlibrary>", f.userLibrary},
        {"<home>", f.home},
        {"<desktop>", f.desktop},
    };
    const DestinationCase cases[] = {
        {"$fonts", "", "<library>/Fonts"},
        {"$UserDesktopFolder/Guides/", "", "<desktop>/Guides"},
        {"$userdesktopfolder/./Guides//x", "PHXS", "<desktop>/Guides/x"},
        {"$Downloads", "PHXS", "<home>/Downloads"},
        {"$mediacoreplug-ins", "PPRO", "<shareddata>/Adobe/Common/Plug-ins/7.0/MediaCore"},
        {"$adobecommon/XMP/Custom File Info Panels/4.0/custom", "PPRO",
         "<shareddata>/Adobe/XMP/Custom File Info Panels/4.0/custom"},
        {"$presetsfolder/Actions", "PHXS", "<ps>/Presets/Actions"},
        {"$automate", "PHXS", "<ps>/Plug-Ins/Automate"},
        {"$installfolder/x", "PPRO", "<pr>/x"},
        {"$plugin/X", "ILST", "<ai>/Plug-ins.localized/X"},
        {"$optimizedoutput Settings", "PHXS", "<ps>/Presets/Optimized Output Settings"},
        // Host tokens of another product, no host, unknown or unplaceable tokens: skipped.
        {"$presetsfolder/Actions", "ILST", "skip"},
        {"$pluginsfolder", "ILST", "skip"},
        {"$presetsfolder", "", "skip"},
        {"$installfolder", "", "skip"},
        {"$flash/Javascript", "PHXS", "skip"},
        {"$ExtensionSpecificEMStore", "", "skip"},
        {"$resourceroot", "", "skip"},
        {"$nosuchfolder/x", "PHXS", "skip"},
        {"$userdesktopfolderGuides", "", "skip"},
        {"$optimizedoutputsettings", "PHXS", "skip"},
        {"$userdatafolder/$flash", "", "skip"},
        {"", "PHXS", "skip"},
        {"Scripts", "PHXS", "skip"},
    };
    for (const DestinationCase& c : cases) {
        std::optional<AdobeApp> on;
        if (*c.hostCode != '\0') {
            on = hosts.at(c.hostCode);
        }
        const ResolvedDestination resolved = resolveDestination(c.destination, on, f);
        if (std::string(c.expected) == "skip") {
            EXPECT_TRUE(resolved.skipped()) << c.destination << " -> " << resolved.path;
            EXPECT_TRUE(resolved.path.empty()) << c.destination;
            continue;
        }
        std::string expected = c.expected;
        const std::string place = expected.substr(0, expected.find('>') + 1);
        expected.replace(0, place.size(), places.at(place).string());
        EXPECT_EQ(resolved.skipReason, "") << c.destination;
        EXPECT_EQ(resolved.path, fs::path(expected)) << c.destination;
        EXPECT_EQ(resolved.hostSpecific, place == "<ps>" || place == "<ai>" || place == "<pr>")
            << c.destination;
    }
    // The reasons say what is missing, in plain words.
    EXPECT_NE(resolveDestination("$presetsfolder", std::nullopt, f).skipReason.find("Photoshop"),
              std::string::npos);
    EXPECT_NE(resolveDestination("$flash", photoshop, f).skipReason.find("Flash's own Configuration folder"),
              std::string::npos);
}

TEST(ResolveDestination, RefusesAPathOfItsOwnOrOneLeadingUp) {
    const WellKnownFolders f = WellKnownFolders::forRoot("/r");
    for (const char* destination :
         {"/etc", " /Library/Fonts", "$userdatafolder/../../..", "$fonts/a/../../b"}) {
        EXPECT_THROW(resolveDestination(destination, std::nullopt, f), std::runtime_error) << destination;
    }
}

class ConfinementTest : public ::testing::Test {
protected:
    std::string refusal(const fs::path& destination, const std::string& name, bool withHost = true) {
        try {
            requireConfined(destination, destination / name, f,
                            withHost ? std::optional<fs::path>(hostFolder) : std::nullopt, "Suite.mxi");
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    Sandbox box;
    const WellKnownFolders f = box.folders();
    const fs::path hostFolder = f.applications / "Adobe Photoshop 2024";
};

TEST_F(ConfinementTest, ItemsInsideTheRootsArePlaced) {
    fs::create_directories(hostFolder / "Presets" / "Actions");
    const std::pair<fs::path, const char*> placed[] = {
        {hostFolder / "Presets" / "Actions", "Tone.atn"},
        {hostFolder, "Tone.txt"},
        {f.sharedLibrary / "Fonts", "Tone.otf"},
        {f.sharedAppData / "Adobe" / "XMP", "custom"},
        {f.userAppData / "Tone", "settings.json"},
        {f.userAppData, "Tone"},
        {f.documents, "Guide.pdf"},
        {f.desktop / "Guides", "Guide.pdf"},
        {f.home / "Downloads", "PSD"},
        {f.sharedDocuments, "Tone"},
        {f.extensionsFolder(), "com.example.tone"},
        {f.userLibrary / "Preferences" / "Adobe", "preset.epr"},
        {hostFolder / "Plug-Ins", "Tone.plugin"},
        {f.documents, "Tools.app"},  // a new bundle of its own
    };
    for (const auto& [destination, name] : placed) {
        EXPECT_EQ(refusal(destination, name), "") << destination / name;
    }
}

TEST_F(ConfinementTest, KeyFoldersOutsidersAndTheirDisguisesAreRefused) {
    fs::create_directories(hostFolder / "Presets");
    fs::create_directories(f.sharedAppData / "Apple");
    const fs::path documentsInLowerCase = f.home / "documents";
    const std::pair<fs::path, const char*> refused[] = {
        {f.home, "Pictures"},  // the home folder is no root
        {f.home, "Documents"},
        {f.home, "documents"},                     // a Mac's disk ignores case
        {f.home / "DOCUMENTS" / "..", "Desktop"},  // ".." is never taken
        {f.root, "etc"},
        {f.system, "Library"},
        {f.applications, "Adobe Photoshop 2024"},
        {f.applications / "Other App", "x"},  // another host's folder is no root here
        {f.sharedLibrary, "Fonts"},           // the Library folders' own children
        {f.userLibrary, "Scripts"},
        {f.userLibrary / "LaunchAgents", "evil.plist"},
        {f.sharedLibrary / "launchdaemons", "evil.plist"},
        {f.sharedAppData, "Adobe"},
        {f.sharedAppData / "Adobe" / "CEP", "extensions"},
        {f.sharedAppData, "Apple"},  // a whole existing folder of someone else
        {hostFolder, "Presets"},
        {f.home / "Documents", ""},
        {documentsInLowerCase.parent_path(), "DESKTOP"},
        // Preferences the system reads: one switches debug mode on.
        {f.userLibrary / "Preferences", "com.adobe.CSXS.11.plist"},
        {f.sharedLibrary / "preferences", "com.adobe.CSXS.11.plist"},
        {f.userLibrary / "Preferences" / "ByHost", "com.adobe.CSXS.11.1A2B.plist"},
        {f.sharedLibrary / "Managed Preferences" / "someone", "com.adobe.CSXS.11.plist"},
        // Application bundles.
        {hostFolder / "Adobe Photoshop 2024.app" / "Contents" / "MacOS", "Adobe Photoshop 2024"},
        {f.documents / "Tools.APP", "Contents"},
        // Transaction folders, existing or not.
        {f.extensionsFolder() / ".plugwell-new-1a2b3c4d-1", "index.html"},
        {f.userExtensionsFolder(), ".plugwell-old-1a2b3c4d-1"},
    };
    for (const auto& [destination, name] : refused) {
        const std::string message = refusal(destination, name);
        EXPECT_NE(message, "") << destination / name;
        EXPECT_EQ(message.rfind("Suite.mxi would place", 0), 0u) << message;
    }
    // Relative paths and items outside their destination.
    EXPECT_THROW(requireConfined("Documents", "Documents/x", f, std::nullopt, "S.mxi"), std::runtime_error);
    EXPECT_THROW(requireConfined(f.documents, f.desktop / "x", f, std::nullopt, "S.mxi"), std::runtime_error);
    // The host folder is a root only when it is the entry's host.
    EXPECT_NE(refusal(hostFolder, "Tone.txt", false), "");
}

TEST_F(ConfinementTest, NoSymbolicLinkOnTheWay) {
    fs::create_directories(f.documents);
    fs::create_directories(box.root() / "elsewhere");
    fs::create_directory_symlink(box.root() / "elsewhere", f.documents / "Tone");
    EXPECT_NE(refusal(f.documents / "Tone" / "deeper", "x").find("symbolic link"), std::string::npos);
    EXPECT_NE(refusal(f.documents, "Tone").find("symbolic link"), std::string::npos);
    // A link elsewhere in the root does not matter.
    EXPECT_EQ(refusal(f.documents / "Other", "x"), "");
}

}  // namespace
}  // namespace plugwell
