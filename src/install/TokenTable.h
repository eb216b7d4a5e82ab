#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/WellKnownFolders.h"

namespace plugwell {

// Where a token's folder starts: a well-known folder or the host's installation folder.
enum class TokenBase {
    System,
    SharedLibrary,
    Home,
    UserAppData,
    SharedAppData,
    UserLibrary,
    Documents,
    Desktop,
    SharedDocuments,
    Host,
};

// Which product's folders a row names: General rows apply on every host, the others on the hosts
// of one product.
enum class TokenGroup { General, Illustrator, InDesign, InCopy, Photoshop };

// The product word of a host group (catalogue/HostCodes.h knows the product's codes and name); ""
// for General.
constexpr std::string_view groupProduct(TokenGroup group) {
    switch (group) {
        case TokenGroup::Illustrator:
            return "illustrator";
        case TokenGroup::InDesign:
            return "indesign";
        case TokenGroup::InCopy:
            return "incopy";
        case TokenGroup::Photoshop:
            return "photoshop";
        case TokenGroup::General:
            break;
    }
    return "";
}
inline constexpr std::array<TokenGroup, 4> kHostGroups = {TokenGroup::Illustrator, TokenGroup::InDesign,
                                                          TokenGroup::InCopy, TokenGroup::Photoshop};

struct TokenRow {
    std::string_view token;
    TokenBase base;
    std::string_view child;  // path below the base, "" for the base itself
    TokenGroup group;
};

// Destination tokens as Adobe's table lists them: the general ones, then the groups Illustrator,
// InDesign, InCopy and Photoshop. A destination names one token, matched whole in any letter case.
inline constexpr std::array<TokenRow, 88> kTokenTable = {{
    {"$system64", TokenBase::System, "", TokenGroup::General},
    {"$system", TokenBase::System, "", TokenGroup::General},
    {"$fonts", TokenBase::SharedLibrary, "Fonts", TokenGroup::General},
    {"$userhomefolder", TokenBase::Home, "", TokenGroup::General},
    {"$userdatafolder", TokenBase::UserAppData, "", TokenGroup::General},
    {"$shareddatafolder", TokenBase::SharedAppData, "", TokenGroup::General},
    {"$sharedribsdatafolder", TokenBase::SharedAppData, "", TokenGroup::General},
    {"$userlibraryfolder", TokenBase::UserLibrary, "", TokenGroup::General},
    {"$userroamingfolder", TokenBase::UserAppData, "", TokenGroup::General},
    {"$sharedcommondatafolder", TokenBase::SharedAppData, "", TokenGroup::General},
    {"$applicationsupport", TokenBase::SharedAppData, "", TokenGroup::General},
    {"$adobecommon", TokenBase::SharedAppData, "Adobe", TokenGroup::General},
    {"$startupscripts", TokenBase::SharedAppData, "Adobe/Startup Scripts CC", TokenGroup::General},
    {"$userdocumentfolder", TokenBase::Documents, "", TokenGroup::General},
    {"$userdesktopfolder", TokenBase::Desktop, "", TokenGroup::General},
    {"$usersharedfolder", TokenBase::SharedDocuments, "", TokenGroup::General},
    {"$installfolder", TokenBase::Host, "", TokenGroup::General},
    // Host groups: folders of one product's hosts.
    {"$illustrator", TokenBase::Host, "", TokenGroup::Illustrator},
    {"$plugin", TokenBase::Host, "Plug-ins.localized", TokenGroup::Illustrator},
    {"$presets", TokenBase::Host, "Presets.localized", TokenGroup::Illustrator},
    {"$scripting", TokenBase::Host, "Scripting.localized", TokenGroup::Illustrator},
    {"$indesign", TokenBase::Host, "", TokenGroup::InDesign},
    {"$incopy", TokenBase::Host, "", TokenGroup::InCopy},
    // Photoshop: "$imagestacks" appears twice, so it can be replaced twice in one path.
    {"$photoshopappfolder", TokenBase::Host, "", TokenGroup::Photoshop},
    {"$imagestacks", TokenBase::Host, "Plug-Ins/Image Stacks", TokenGroup::Photoshop},
    {"$3dengines", TokenBase::Host, "Plug-Ins/3D Engines", TokenGroup::Photoshop},
    {"$actions", TokenBase::Host, "Presets/Actions", TokenGroup::Photoshop},
    {"$automate", TokenBase::Host, "Plug-Ins/Automate", TokenGroup::Photoshop},
    {"$blackandwhite", TokenBase::Host, "Presets/Black and White", TokenGroup::Photoshop},
    {"$brushes", TokenBase::Host, "Presets/Brushes", TokenGroup::Photoshop},
    {"$channelmixer", TokenBase::Host, "Presets/Channel Mixer", TokenGroup::Photoshop},
    {"$colorbooks", TokenBase::Host, "Presets/Color Books", TokenGroup::Photoshop},
    {"$colorrange", TokenBase::Host, "Presets/Color Range", TokenGroup::Photoshop},
    {"$colorswatches", TokenBase::Host, "Presets/Color Swatches", TokenGroup::Photoshop},
    {"$contours", TokenBase::Host, "Presets/Contours", TokenGroup::Photoshop},
    {"$curves", TokenBase::Host, "Presets/Curves", TokenGroup::Photoshop},
    {"$customshapes", TokenBase::Host, "Presets/Custom Shapes", TokenGroup::Photoshop},
    {"$digimarc", TokenBase::Host, "Plug-Ins/Digimarc", TokenGroup::Photoshop},
    {"$displacementmaps", TokenBase::Host, "Plug-Ins/Displacement Maps", TokenGroup::Photoshop},
    {"$duotones", TokenBase::Host, "Presets/Duotones", TokenGroup::Photoshop},
    {"$effects", TokenBase::Host, "Plug-Ins/Effects", TokenGroup::Photoshop},
    {"$exposure", TokenBase::Host, "Presets/Exposure", TokenGroup::Photoshop},
    {"$extensions", TokenBase::Host, "Plug-Ins/Extensions", TokenGroup::Photoshop},
    {"$fileformats", TokenBase::Host, "Plug-Ins/File Formats", TokenGroup::Photoshop},
    {"$filters", TokenBase::Host, "Plug-Ins/Filters", TokenGroup::Photoshop},
    {"$gradients", TokenBase::Host, "Presets/Gradients", TokenGroup::Photoshop},
    {"$hueandsaturation", TokenBase::Host, "Presets/Hue and Saturation", TokenGroup::Photoshop},
    {"$huesat", TokenBase::Host, "Presets/Hue Sat", TokenGroup::Photoshop},
    {"$imagestacks", TokenBase::Host, "Plug-Ins/Image Stacks", TokenGroup::Photoshop},
    {"$imagestatistics", TokenBase::Host, "Presets/Image Statistics", TokenGroup::Photoshop},
    {"$importexport", TokenBase::Host, "Plug-Ins/Import-Export", TokenGroup::Photoshop},
    {"$keyboardshortcuts", TokenBase::Host, "Presets/Keyboard Shortcuts", TokenGroup::Photoshop},
    {"$layouts", TokenBase::Host, "Presets/Layouts", TokenGroup::Photoshop},
    {"$lenscorrection", TokenBase::Host, "Presets/Lens Correction", TokenGroup::Photoshop},
    {"$levels", TokenBase::Host, "Presets/Levels", TokenGroup::Photoshop},
    {"$lightingstyles", TokenBase::Host, "Plug-Ins/Filters/Lighting Styles", TokenGroup::Photoshop},
    {"$lights", TokenBase::Host, "Presets/Lights", TokenGroup::Photoshop},
    {"$liquifymeshes", TokenBase::Host, "Presets/Liquify Meshes", TokenGroup::Photoshop},
    {"$localesfolder", TokenBase::Host, "Locales", TokenGroup::Photoshop},
    {"$materials", TokenBase::Host, "Presets/Materials", TokenGroup::Photoshop},
    {"$matlab", TokenBase::Host, "MATLAB", TokenGroup::Photoshop},
    {"$measurements", TokenBase::Host, "Plug-Ins/Measurements", TokenGroup::Photoshop},
    {"$menucustomization", TokenBase::Host, "Presets/Menu Customization", TokenGroup::Photoshop},
    {"$meshes", TokenBase::Host, "Presets/Meshes", TokenGroup::Photoshop},
    {"$optimizedcolors", TokenBase::Host, "Presets/Optimized Colors", TokenGroup::Photoshop},
    {"$optimizedoutput Settings", TokenBase::Host, "Presets/Optimized Output Settings",
     TokenGroup::Photoshop},
    {"$optimizedsettings", TokenBase::Host, "Presets/Optimized Settings", TokenGroup::Photoshop},
    {"$panels", TokenBase::Host, "Plug-Ins/Panels", TokenGroup::Photoshop},
    {"$parser", TokenBase::Host, "Plug-Ins/Parser", TokenGroup::Photoshop},
    {"$patterns", TokenBase::Host, "Presets/Patterns", TokenGroup::Photoshop},
    {"$pluginsfolder", TokenBase::Host, "Plug-Ins", TokenGroup::Photoshop},
    {"$presetsfolder", TokenBase::Host, "Presets", TokenGroup::Photoshop},
    {"$reducenoise", TokenBase::Host, "Presets/Reduce Noise", TokenGroup::Photoshop},
    {"$rendersettings", TokenBase::Host, "Presets/Render Settings", TokenGroup::Photoshop},
    {"$replacecolor", TokenBase::Host, "Presets/Replace Color", TokenGroup::Photoshop},
    {"$scripts", TokenBase::Host, "Presets/Scripts", TokenGroup::Photoshop},
    {"$selectivecolor", TokenBase::Host, "Presets/Selective Color", TokenGroup::Photoshop},
    {"$shadowhighlight", TokenBase::Host, "Presets/Shadow Highlight", TokenGroup::Photoshop},
    {"$smartsharpen", TokenBase::Host, "Presets/Smart Sharpen", TokenGroup::Photoshop},
    {"$styles", TokenBase::Host, "Presets/Styles", TokenGroup::Photoshop},
    {"$textures", TokenBase::Host, "Presets/Textures", TokenGroup::Photoshop},
    {"$tools", TokenBase::Host, "Presets/Tools", TokenGroup::Photoshop},
    {"$variations", TokenBase::Host, "Presets/Variations", TokenGroup::Photoshop},
    {"$volumes", TokenBase::Host, "Presets/Volumes", TokenGroup::Photoshop},
    {"$webphotogallery", TokenBase::Host, "Presets/Web Photo Gallery", TokenGroup::Photoshop},
    {"$widgets", TokenBase::Host, "Presets/Widgets", TokenGroup::Photoshop},
    {"$workspaces", TokenBase::Host, "Presets/Workspaces", TokenGroup::Photoshop},
    {"$zoomify", TokenBase::Host, "Presets/Zoomify", TokenGroup::Photoshop},
}};

// Locations of Extension Manager descriptors that the table above lacks, with their macOS folders.
inline constexpr std::array<TokenRow, 2> kMoreTokens = {{
    {"$downloads", TokenBase::Home, "Downloads", TokenGroup::General},
    // Premiere Pro, Media Encoder and the other video hosts share their plug-ins here.
    {"$mediacoreplug-ins", TokenBase::SharedAppData, "Adobe/Common/Plug-ins/7.0/MediaCore",
     TokenGroup::General},
}};

// Locations that have no folder Plugwell can stand for on a Mac, and why.
struct UnplacedToken {
    std::string_view token;
    std::string_view why;
};
inline constexpr std::array<UnplacedToken, 5> kUnplacedTokens = {{
    {"$flash", "Flash's own Configuration folder, whose place depends on the Flash version and language"},
    {"$dreamweaver",
     "Dreamweaver's own Configuration folder, whose place depends on its version and language"},
    {"$fireworks", "Fireworks' own Configuration folder, whose place depends on its version and language"},
    {"$extensionspecificemstore", "where Adobe Extension Manager keeps its own files for an extension"},
    {"$resourceroot", "where Adobe Extension Manager keeps the texts it shows for an extension"},
}};

// The folder a row stands for; none for a host row without a host folder.
std::optional<std::filesystem::path> tokenFolder(const TokenRow& row, const WellKnownFolders& folders,
                                                 const std::optional<std::filesystem::path>& hostFolder);

}  // namespace plugwell
