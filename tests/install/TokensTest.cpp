#include <gtest/gtest.h>

#include <stdexcept>

#include "install/DestinationTokens.h"
#include "install/TokenTable.h"

namespace plugwell {
namespace {

struct TokenCase {
    const char* path;
    const char* product;   // the host's product ("" for one whose own tokens are not in the table)
    const char* expected;  // <name> stands for a well-known folder, <host> for the host folder
};

const std::filesystem::path kHost = "/Volumes/Mac HD/Applications/Adobe Photoshop 2024";
const WellKnownFolders kFolders = WellKnownFolders::forRoot("/sandbox");

// An installed host of the product, in kHost (or in `folder`).
AdobeApp hostOf(const std::string& product, const std::filesystem::path& folder = kHost) {
    const std::pair<const char*, const char*> codes[] = {{"Illustrator", "ILST"},
                                                         {"InDesign", "IDSN"},
                                                         {"InCopy", "AICY"},
                                                         {"Photoshop", "PHXS"},
                                                         {"", "PPRO"}};
    AdobeApp host;
    for (const auto& [name, code] : codes) {
        if (product == name) {
            host.signature = code;
        }
    }
    host.name = "Adobe " + product;
    host.installDir = folder;
    return host;
}

std::string expand(std::string text, const WellKnownFolders& folders) {
    const std::pair<const char*, std::filesystem::path> names[] = {
        {"<system>", folders.system},
        {"<library>", folders.sharedLibrary},
        {"<home>", folders.home},
        {"<userdata>", folders.userAppData},
        {"<shareddata>", folders.sharedAppData},
        {"<userlibrary>", folders.userLibrary},
        {"<documents>", folders.documents},
        {"<desktop>", folders.desktop},
        {"<shared>", folders.sharedDocuments},
        {"<host>", kHost},
    };
    for (const auto& [name, folder] : names) {
        for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
            text.replace(at, std::string(name).size(), folder.string());
        }
    }
    return text;
}

class TokenTableTest : public ::testing::TestWithParam<TokenCase> {};

// Every row alone, on a host of its group: the folder each token stands for.
constexpr TokenCase kEveryRow[] = {
    {"$system64/x", "", "<system>/x"},
    {"$system/x", "", "<system>/x"},
    {"$fonts/x", "", "<library>/Fonts/x"},
    {"$userhomefolder/x", "", "<home>/x"},
    {"$userdatafolder/x", "", "<userdata>/x"},
    {"$shareddatafolder/x", "", "<shareddata>/x"},
    {"$sharedribsdatafolder/x", "", "<shareddata>/x"},
    {"$userlibraryfolder/x", "", "<userlibrary>/x"},
    {"$userroamingfolder/x", "", "<userdata>/x"},
    {"$sharedcommondatafolder/x", "", "<shareddata>/x"},
    {"$applicationsupport/x", "", "<shareddata>/x"},
    {"$adobecommon/x", "", "<shareddata>/Adobe/x"},
    {"$startupscripts/x", "", "<shareddata>/Adobe/Startup Scripts CC/x"},
    {"$userdocumentfolder/x", "", "<documents>/x"},
    {"$userdesktopfolder/x", "", "<desktop>/x"},
    {"$usersharedfolder/x", "", "<shared>/x"},
    {"$installfolder/x", "", "<host>/x"},
    {"$illustrator/x", "Illustrator", "<host>/x"},
    {"$plugin/x", "Illustrator", "<host>/Plug-ins.localized/x"},
    {"$presets/x", "Illustrator", "<host>/Presets.localized/x"},
    {"$scripting/x", "Illustrator", "<host>/Scripting.localized/x"},
    {"$indesign/x", "InDesign", "<host>/x"},
    {"$incopy/x", "InCopy", "<host>/x"},
    {"$photoshopappfolder/x", "Photoshop", "<host>/x"},
    {"$imagestacks/x", "Photoshop", "<host>/Plug-Ins/Image Stacks/x"},
    {"$3dengines/x", "Photoshop", "<host>/Plug-Ins/3D Engines/x"},
    {"$actions/x", "Photoshop", "<host>/Presets/Actions/x"},
    {"$automate/x", "Photoshop", "<host>/Plug-Ins/Automate/x"},
    {"$blackandwhite/x", "Photoshop", "<host>/Presets/Black and White/x"},
    {"$brushes/x", "Photoshop", "<host>/Presets/Brushes/x"},
    {"$channelmixer/x", "Photoshop", "<host>/Presets/Channel Mixer/x"},
    {"$colorbooks/x", "Photoshop", "<host>/Presets/Color Books/x"},
    {"$colorrange/x", "Photoshop", "<host>/Presets/Color Range/x"},
    {"$colorswatches/x", "Photoshop", "<host>/Presets/Color Swatches/x"},
    {"$contours/x", "Photoshop", "<host>/Presets/Contours/x"},
    {"$curves/x", "Photoshop", "<host>/Presets/Curves/x"},
    {"$customshapes/x", "Photoshop", "<host>/Presets/Custom Shapes/x"},
    {"$digimarc/x", "Photoshop", "<host>/Plug-Ins/Digimarc/x"},
    {"$displacementmaps/x", "Photoshop", "<host>/Plug-Ins/Displacement Maps/x"},
    {"$duotones/x", "Photoshop", "<host>/Presets/Duotones/x"},
    {"$effects/x", "Photoshop", "<host>/Plug-Ins/Effects/x"},
    {"$exposure/x", "Photoshop", "<host>/Presets/Exposure/x"},
    {"$extensions/x", "Photoshop", "<host>/Plug-Ins/Extensions/x"},
    {"$fileformats/x", "Photoshop", "<host>/Plug-Ins/File Formats/x"},
    {"$filters/x", "Photoshop", "<host>/Plug-Ins/Filters/x"},
    {"$gradients/x", "Photoshop", "<host>/Presets/Gradients/x"},
    {"$hueandsaturation/x", "Photoshop", "<host>/Presets/Hue and Saturation/x"},
    {"$huesat/x", "Photoshop", "<host>/Presets/Hue Sat/x"},
    {"$imagestacks/x", "Photoshop", "<host>/Plug-Ins/Image Stacks/x"},
    {"$imagestatistics/x", "Photoshop", "<host>/Presets/Image Statistics/x"},
    {"$importexport/x", "Photoshop", "<host>/Plug-Ins/Import-Export/x"},
    {"$keyboardshortcuts/x", "Photoshop", "<host>/Presets/Keyboard Shortcuts/x"},
    {"$layouts/x", "Photoshop", "<host>/Presets/Layouts/x"},
    {"$lenscorrection/x", "Photoshop", "<host>/Presets/Lens Correction/x"},
    {"$levels/x", "Photoshop", "<host>/Presets/Levels/x"},
    {"$lightingstyles/x", "Photoshop", "<host>/Plug-Ins/Filters/Lighting Styles/x"},
    {"$lights/x", "Photoshop", "<host>/Presets/Lights/x"},
    {"$liquifymeshes/x", "Photoshop", "<host>/Presets/Liquify Meshes/x"},
    {"$localesfolder/x", "Photoshop", "<host>/Locales/x"},
    {"$materials/x", "Photoshop", "<host>/Presets/Materials/x"},
    {"$matlab/x", "Photoshop", "<host>/MATLAB/x"},
    {"$measurements/x", "Photoshop", "<host>/Plug-Ins/Measurements/x"},
    {"$menucustomization/x", "Photoshop", "<host>/Presets/Menu Customization/x"},
    {"$meshes/x", "Photoshop", "<host>/Presets/Meshes/x"},
    {"$optimizedcolors/x", "Photoshop", "<host>/Presets/Optimized Colors/x"},
    {"$optimizedoutput Settings/x", "Photoshop", "<host>/Presets/Optimized Output Settings/x"},
    {"$optimizedsettings/x", "Photoshop", "<host>/Presets/Optimized Settings/x"},
    {"$panels/x", "Photoshop", "<host>/Plug-Ins/Panels/x"},
    {"$parser/x", "Photoshop", "<host>/Plug-Ins/Parser/x"},
    {"$patterns/x", "Photoshop", "<host>/Presets/Patterns/x"},
    {"$pluginsfolder/x", "Photoshop", "<host>/Plug-Ins/x"},
    {"$presetsfolder/x", "Photoshop", "<host>/Presets/x"},
    {"$reducenoise/x", "Photoshop", "<host>/Presets/Reduce Noise/x"},
    {"$rendersettings/x", "Photoshop", "<host>/Presets/Render Settings/x"},
    {"$replacecolor/x", "Photoshop", "<host>/Presets/Replace Color/x"},
    {"$scripts/x", "Photoshop", "<host>/Presets/Scripts/x"},
    {"$selectivecolor/x", "Photoshop", "<host>/Presets/Selective Color/x"},
    {"$shadowhighlight/x", "Photoshop", "<host>/Presets/Shadow Highlight/x"},
    {"$smartsharpen/x", "Photoshop", "<host>/Presets/Smart Sharpen/x"},
    {"$styles/x", "Photoshop", "<host>/Presets/Styles/x"},
    {"$textures/x", "Photoshop", "<host>/Presets/Textures/x"},
    {"$tools/x", "Photoshop", "<host>/Presets/Tools/x"},
    {"$variations/x", "Photoshop", "<host>/Presets/Variations/x"},
    {"$volumes/x", "Photoshop", "<host>/Presets/Volumes/x"},
    {"$webphotogallery/x", "Photoshop", "<host>/Presets/Web Photo Gallery/x"},
    {"$widgets/x", "Photoshop", "<host>/Presets/Widgets/x"},
    {"$workspaces/x", "Photoshop", "<host>/Presets/Workspaces/x"},
    {"$zoomify/x", "Photoshop", "<host>/Presets/Zoomify/x"},
};

TEST_P(TokenTableTest, ResolvesToItsFolder) {
    const TokenCase& c = GetParam();
    const ResolvedDestination resolved = resolveDestination(c.path, hostOf(c.product), kFolders);
    EXPECT_EQ(resolved.skipReason, "") << c.path;
    EXPECT_EQ(resolved.path, std::filesystem::path(expand(c.expected, kFolders))) << c.path;
}

INSTANTIATE_TEST_SUITE_P(EveryRow, TokenTableTest, ::testing::ValuesIn(kEveryRow));

// A token is matched whole, in any letter case.
constexpr TokenCase kRules[] = {
    {"$UserDesktopFolder/Guides", "", "<desktop>/Guides"},
    {"$system64/Foo", "", "<system>/Foo"},
    {"$presetsfolder/Actions", "Photoshop", "<host>/Presets/Actions"},
    {"$plugin/X", "Illustrator", "<host>/Plug-ins.localized/X"},
    {"$installfolder/X", "", "<host>/X"},
    {"$OptimizedOutput settings/x", "Photoshop", "<host>/Presets/Optimized Output Settings/x"},
};

INSTANTIATE_TEST_SUITE_P(Rules, TokenTableTest, ::testing::ValuesIn(kRules));

TEST(TokenTable, KeepsTheFixedOrderOfRows) {
    ASSERT_EQ(kTokenTable.size(), 88u);
    EXPECT_EQ(kTokenTable.front().token, "$system64");
    EXPECT_EQ(kTokenTable[1].token, "$system");
    EXPECT_EQ(kTokenTable[24].token, "$imagestacks");
    EXPECT_EQ(kTokenTable[48].token, "$imagestacks");
    EXPECT_EQ(kTokenTable.back().token, "$zoomify");
    // Groups follow one another without interleaving, in the order they are tested.
    for (std::size_t i = 1; i < kTokenTable.size(); ++i) {
        EXPECT_LE(static_cast<int>(kTokenTable[i - 1].group), static_cast<int>(kTokenTable[i].group)) << i;
    }
}

TEST(Tokens, TrailingSeparatorOfAFolderIsNotDoubled) {
    const ResolvedDestination resolved =
        resolveDestination("$INSTALLFOLDER/Scripts", hostOf("Photoshop", "/Applications/Host/"), kFolders);
    EXPECT_EQ(resolved.path, std::filesystem::path("/Applications/Host/Scripts"));
}

TEST(Tokens, HostTokensNeedAHost) {
    for (const char* path : {"$installfolder/x", "$indesign/x", "$photoshopappfolder/x"}) {
        const ResolvedDestination resolved = resolveDestination(path, std::nullopt, kFolders);
        EXPECT_TRUE(resolved.skipped()) << path;
        EXPECT_TRUE(resolved.path.empty()) << path;
    }
}

TEST(Destination, IsTheResolvedAbsolutePath) {
    EXPECT_EQ(resolveDestination("$presetsfolder/Actions", hostOf("Photoshop"), kFolders).path,
              kHost / "Presets" / "Actions");
}

// What the lenient resolver left literal (or half replaced) is never placed now: a token that is
// unknown or not this host's, a second token, a path without a leading token is skipped; a path
// of its own, or one leading up, refuses the package.
TEST(Destination, WhatIsNotAnAbsolutePathInsideItsFolderIsNeverPlaced) {
    const std::pair<const char*, const char*> skipped[] = {
        {"$foo/x", "Photoshop"},
        {"$unknowntoken/x", "Photoshop"},
        {"$optimizedoutputsettings/x", "Photoshop"},  // the table's token holds a blank
        {"$actions/x", "Illustrator"},                // a folder of Photoshop
        {"$plugin/X", "Photoshop"},                   // a folder of Illustrator
        {"$pluginsfolder/X", "Illustrator"},          // a folder of Photoshop
        {"$SYSTEM/$system64", ""},
        {"$userhomefolder/a/$userhomefolder", ""},
        {"$startupscripts/$adobecommon", ""},
        {"$indesign/$incopy/$illustrator", "InDesign"},
        {"a/$userhomefolder/b", ""},
        {"Guides", "Photoshop"},
        {"", "Photoshop"},
    };
    for (const auto& [path, product] : skipped) {
        const ResolvedDestination resolved = resolveDestination(path, hostOf(product), kFolders);
        EXPECT_TRUE(resolved.skipped()) << path;
        EXPECT_TRUE(resolved.path.empty()) << path;
    }
    // Without a host, no host token has a folder.
    EXPECT_TRUE(resolveDestination("$actions/X", std::nullopt, kFolders).skipped());
    for (const char* path :
         {"$installfolder/../../etc", "/Users/Shared/..", "/Library/Guides", "/Users/Shared/Guides"}) {
        EXPECT_THROW(resolveDestination(path, hostOf("Photoshop"), kFolders), std::runtime_error) << path;
    }
}

}  // namespace
}  // namespace plugwell
