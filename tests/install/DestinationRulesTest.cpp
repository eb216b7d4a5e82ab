/*
 * Tests three install steps against a fake machine under a root. matchProducts picks installed
 * hosts from a descriptor's product list, and resolveDestination turns a leading $token into a
 * folder or a skip reason. requireConfined then decides whether a destination and item may be
 * written. The destination tables write expected folders with placeholders such as <ps> or
 * <library>, which the loop replaces with the matching path. ConfinementTest builds folders in a
 * Sandbox and returns each refusal's message, so cases check both that a path is refused and which
 * rule gave the reason, including names a case-insensitive Mac disk folds together.
 */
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

// Builds an installed host whose install folder is named after it under the fake applications
// folder; the version is fixed.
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

// Keeps the hosts' order, so the comparisons also check the order matchProducts returns them in.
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
    // The empty list matches every host, and names are trimmed and compared without case. The 32
    // and 64 forms fold to their product, "Premiere" finds Premiere Pro while "Photo" finds
    // nothing, and unmatched names are listed once, so InDesign and InDesign64 give a single
    // "InDesign".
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
    // Tokens match without case and must end at a separator, "." and empty parts drop out, and
    // "$optimizedoutput Settings" is taken with its space; host tokens need the entry's host to be
    // the right product.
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
        // An empty host code runs the case with no host at all.
        if (*c.hostCode != '\0') {
            on = hosts.at(c.hostCode);
        }
        const ResolvedDestination resolved = resolveDestination(c.destination, on, f);
        if (std::string(c.expected) == "skip") {
            EXPECT_TRUE(resolved.skipped()) << c.destination << " -> " << resolved.path;
            EXPECT_TRUE(resolved.path.empty()) << c.destination;
            continue;
        }
        // Each expected value starts with a placeholder up to ">"; for example,
        // "<ps>/Presets/Actions" takes the place "<ps>" and becomes Photoshop's install folder
        // followed by /Presets/Actions.
        std::string expected = c.expected;
        const std::string place = expected.substr(0, expected.find('>') + 1);
        expected.replace(0, place.size(), places.at(place).string());
        EXPECT_EQ(resolved.skipReason, "") << c.destination;
        EXPECT_EQ(resolved.path, fs::path(expected)) << c.destination;
        // hostSpecific must be set exactly when the folder is one of the three hosts' install
        // folders.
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
        // These throw rather than skip: an absolute path, even one behind a leading space, and any
        // ".." that climbs above the token's folder.
        EXPECT_THROW(resolveDestination(destination, std::nullopt, f), std::runtime_error) << destination;
    }
}

TEST(ResolveDestination, EmptyNamesAndTrailingSeparatorsStayInsideTheTokensFolder) {
    const WellKnownFolders f = WellKnownFolders::forRoot("/r");
    const fs::path fonts = f.sharedLibrary / "Fonts";
    // Repeated separators, trailing separators and "." parts all fold away, and a token followed
    // only by separators is the token's folder itself.
    const std::pair<const char*, fs::path> cases[] = {
        {"$userdatafolder//Scripts", f.userAppData / "Scripts"},
        {"$userdatafolder//Scripts/", f.userAppData / "Scripts"},
        {"$userdatafolder/", f.userAppData},
        {"$userdatafolder//", f.userAppData},
        {"$userdatafolder///", f.userAppData},
        {"$userdatafolder//./Scripts//", f.userAppData / "Scripts"},
        {"$fonts//a//b", fonts / "a" / "b"},
        {"$fonts///a///b///", fonts / "a" / "b"},
        {"$userdatafolder/.//a", f.userAppData / "a"},
    };
    for (const auto& [destination, expected] : cases) {
        const ResolvedDestination resolved = resolveDestination(destination, std::nullopt, f);
        EXPECT_EQ(resolved.skipReason, "") << destination;
        EXPECT_EQ(resolved.path, expected) << destination;
    }
}

class ConfinementTest : public ::testing::Test {
protected:
    // Asks requireConfined whether destination/name may be written, with the Photoshop folder as
    // host unless withHost is false, and returns the refusal message, or an empty string when the
    // write is allowed.
    std::string refusal(const fs::path& destination, const std::string& name, bool withHost = true,
                        const std::vector<fs::path>& ownExtensions = {}) {
        try {
            requireConfined(destination, destination / name, f,
                            withHost ? std::optional<fs::path>(hostFolder) : std::nullopt, "Suite.mxi",
                            ownExtensions);
        } catch (const std::runtime_error& error) {
            return error.what();
        }
        return "";
    }

    // Declared before f and hostFolder, which are built from it in that order.
    Sandbox box;
    const WellKnownFolders f = box.folders();
    const fs::path hostFolder = f.applications / "Adobe Photoshop 2024";
};

TEST_F(ConfinementTest, ItemsInsideTheRootsArePlaced) {
    // The Presets/Actions folder exists beforehand, so placing into an existing host subfolder is
    // covered as well as new folders.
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
        {f.userLibrary / "Preferences" / "Adobe", "preset.epr"},
        {hostFolder / "Plug-Ins", "Tone.plugin"},
        {f.documents, "Tools.app"},  // a new bundle of its own
    };
    for (const auto& [destination, name] : placed) {
        EXPECT_EQ(refusal(destination, name), "") << destination / name;
    }
}

TEST_F(ConfinementTest, KeyFoldersOutsidersAndTheirDisguisesAreRefused) {
    // These folders exist so that the refusals of hostFolder/Presets and sharedAppData/Apple are
    // about whole existing folders.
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
        // Every refusal starts with the descriptor name passed in, followed by "would place".
        EXPECT_EQ(message.rfind("Suite.mxi would place", 0), 0u) << message;
    }
    // Relative paths and items outside their destination.
    EXPECT_THROW(requireConfined("Documents", "Documents/x", f, std::nullopt, "S.mxi"), std::runtime_error);
    EXPECT_THROW(requireConfined(f.documents, f.desktop / "x", f, std::nullopt, "S.mxi"), std::runtime_error);
    // The host folder is a root only when it is the entry's host.
    EXPECT_NE(refusal(hostFolder, "Tone.txt", false), "");
}

struct NameCase {
    fs::path destination;
    std::string name;
    const char* refusedFor;  // a part of the refusal; nullptr where the disk keeps the name apart
};

// A Mac's case-insensitive disk decomposes names and folds their case fully before comparing
// them, so a look-alike that it folds into a guarded name is that folder.
TEST_F(ConfinementTest, NamesCompareAsAMacDiskComparesThem) {
    // An extension installed under the composed form of Café, so the decomposed name in the table
    // must be taken as that same installed extension.
    box.addExtension("Caf\u00E9", test::manifestXml("com.example.cafe", "Cafe", "1.0", {}));
    const NameCase cases[] = {
        {f.userLibrary / "\u212Aeychains", "login.keychain", "Library/Keychains\""},    // KELVIN SIGN
        {f.userLibrary / "LaunchAgent\u017F", "evil.plist", "Library/LaunchAgents\""},  // LONG S
        {f.sharedLibrary / "\uFB06artupItems", "evil", "Library/StartupItems\""},       // LIGATURE ST
        {f.userLibrary / "Preference\u017F", "com.adobe.CSXS.11.plist", "the preferences folder"},
        {f.userLibrary / "PREFERENCES" / "By\uFF28ost", "x.plist", nullptr},         // fullwidth: kept apart
        {f.extensionsFolder() / "Cafe\u0301", "index.html", "installed extension"},  // decomposed
        {f.extensionsFolder() / ".plugwell-ab\u017Fent-1a2b3c4d-1", "x", "install in progress"},
        // Names some Mac disks compare without these characters mean different folders on each.
        {f.userLibrary / "Key\u200Cchains", "login.keychain", "disks ignore"},
        {f.userLibrary / "LaunchAgents\uFEFF", "evil.plist", "disks ignore"},
        // Bytes that are no text at all, an overlong "/" among them.
        {f.documents, "Guide\xFF.pdf", "UTF-8"},
        {f.documents, std::string("a\xC0\xAF") + "b", "UTF-8"},
        // Kept apart by the disk, so ordinary new folders.
        {f.userLibrary / "\uFF2Beychains", "login.keychain", nullptr},  // fullwidth
        {f.userLibrary / "Ke\u0301ychains", "login.keychain", nullptr},
        {f.userLibrary / "K\u00E9ychains", "login.keychain", nullptr},
        {f.userLibrary / "\u041Aeychains", "login.keychain", nullptr},  // Cyrillic
        {f.documents / "Tools.\uFF41pp", "Contents", nullptr},
        // Folded into a place descriptors may use, as the disk finds it.
        {f.home / "Document\u017F", "Guide.pdf", nullptr},
        {f.userLibrary / "Preference\u017F" / "Adobe", "preset.epr", nullptr},
    };
    for (const NameCase& c : cases) {
        const std::string message = refusal(c.destination, c.name);
        // nullptr means the name must be placed; otherwise the message must hold the given text,
        // which shows the rule that refused it.
        if (c.refusedFor == nullptr) {
            EXPECT_EQ(message, "") << (c.destination / c.name);
        } else {
            EXPECT_NE(message.find(c.refusedFor), std::string::npos)
                << (c.destination / c.name) << ": " << message;
        }
    }
}

struct ExtensionsCase {
    fs::path destination;
    std::string name;
    std::vector<fs::path> own;  // the folders of the extensions the package installs
    bool placed;
};

// Only an extension, its manifest checked, makes a folder in an extensions folder; a descriptor
// may add to the folder of an extension its own package installs, nothing else there.
TEST_F(ConfinementTest, TheExtensionsFoldersTakeOnlyThePackagesOwnExtensions) {
    // An installed extension, so that a package upgrading it may write into its folder.
    box.addExtension("swatch", test::manifestXml("com.example.swatch", "Swatch", "1.0", {}));
    const fs::path extensions = f.extensionsFolder();
    const fs::path tone = extensions / "Tone";
    // Refused: a new extension folder made by a descriptor, the own extension's folder as a whole,
    // other folders, and the other scope. Placed: items inside the own extension's folder, found
    // without regard to case or composition.
    const ExtensionsCase cases[] = {
        {extensions, "com.example.tone", {}, false},
        {f.userExtensionsFolder(), "com.example.tone", {}, false},
        {extensions / "com.example.tone" / "CSXS", "manifest.xml", {}, false},
        {extensions, "Tone", {tone}, false},  // its own folder whole: that is the extension's install
        {extensions, "Other", {tone}, false},
        {extensions / "Other", "index.html", {tone}, false},
        {f.userExtensionsFolder() / "Tone", "index.html", {tone}, false},  // the other scope
        {f.userExtensionsFolder(), "index.html", {tone}, false},
        {tone, "index.html", {tone}, true},
        {extensions / "tone" / "js", "main.js", {tone}, true},
        {extensions / "swatch", "index.html", {extensions / "swatch"}, true},  // its own upgrade
        {extensions / "Cafe\u0301", "index.html", {extensions / "Caf\u00E9"}, true},
    };
    for (const ExtensionsCase& c : cases) {
        const std::string message = refusal(c.destination, c.name, true, c.own);
        // A case is placed exactly when no refusal message comes back.
        EXPECT_EQ(message.empty(), c.placed) << (c.destination / c.name) << ": " << message;
    }
}

TEST_F(ConfinementTest, NoSymbolicLinkOnTheWay) {
    fs::create_directories(f.documents);
    fs::create_directories(box.root() / "elsewhere");
    // documents/Tone is a link to a folder outside the roots.
    fs::create_directory_symlink(box.root() / "elsewhere", f.documents / "Tone");
    // Writing through the link and writing over the link's own name are both refused, naming the
    // symbolic link.
    EXPECT_NE(refusal(f.documents / "Tone" / "deeper", "x").find("symbolic link"), std::string::npos);
    EXPECT_NE(refusal(f.documents, "Tone").find("symbolic link"), std::string::npos);
    // A link elsewhere in the root does not matter.
    EXPECT_EQ(refusal(f.documents / "Other", "x"), "");
}

}  // namespace
}  // namespace plugwell
