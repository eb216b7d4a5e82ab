#include "install/FindExtension.h"

#include <system_error>

#include "catalogue/ExtensionCatalogue.h"
#include "install/PathRules.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// What one scope's folder holds under the name: nothing, one extension, or several folders with
// the bundle id.
struct Match {
    std::optional<FoundExtension> found;
    std::vector<fs::path> ambiguous;
};

Match findIn(const WellKnownFolders& folders, const std::vector<AdobeExtension>& extensions,
             ExtensionScope scope, const std::string& wanted) {
    Match match;
    const AdobeExtension* byId = nullptr;
    for (const AdobeExtension& extension : extensions) {
        if (extension.scope == scope && extension.bundleId == wanted && extension.path) {
            match.ambiguous.push_back(*extension.path);
            byId = &extension;
        }
    }
    if (match.ambiguous.size() > 1) {
        return match;
    }
    match.ambiguous.clear();
    if (byId != nullptr) {
        match.found = FoundExtension{byId->name, *byId->path, scope};
        return match;
    }
    if (isPlainName(wanted) && !isTransactionFolderName(wanted)) {
        const fs::path folder = (scope == ExtensionScope::User ? folders.safeUserExtensionsFolder()
                                                               : folders.extensionsFolder()) /
                                wanted;
        std::error_code error;
        const fs::file_type type = fs::symlink_status(folder, error).type();
        if (type == fs::file_type::directory || type == fs::file_type::symlink) {
            std::string name = wanted;
            for (const AdobeExtension& extension : extensions) {
                if (extension.scope == scope && extension.path == folder && !extension.name.empty()) {
                    name = extension.name;
                }
            }
            match.found = FoundExtension{name, folder, scope};
        }
    }
    return match;
}

}  // namespace

FoundExtensions findExtension(const WellKnownFolders& folders, const std::string& wanted,
                              std::optional<ExtensionScope> scope) {
    const bool system = !scope || *scope == ExtensionScope::System;
    const bool user = !scope || *scope == ExtensionScope::User;
    // Only the scopes asked for are read, so an unsafe user folder never stops a system removal.
    const std::vector<AdobeExtension> extensions =
        user ? readInstalledExtensions(folders, VendorExtensions::Shown)
             : readExtensionCatalogue(folders, ExtensionScope::System, VendorExtensions::Shown);
    Match inSystem;
    Match inUser;
    if (user) {
        inUser = findIn(folders, extensions, ExtensionScope::User, wanted);
    }
    if (system) {
        inSystem = findIn(folders, extensions, ExtensionScope::System, wanted);
    }

    FoundExtensions result;
    for (const Match* match : {&inSystem, &inUser}) {
        if (!match->ambiguous.empty()) {
            result.problem =
                "several extensions have the bundle id '" + wanted + "'; name the folder to remove instead:";
            for (const fs::path& folder : match->ambiguous) {
                result.problem += "\n  " + folder.filename().string();
            }
            return result;
        }
    }
    result.system = inSystem.found;
    result.user = inUser.found;
    if (!result.system && !result.user) {
        result.problem =
            "'" + wanted + "' is not installed: no extension with that bundle id or folder name in ";
        if (system) {
            result.problem += folders.extensionsFolder().string();
        }
        if (system && user) {
            result.problem += " or ";
        }
        if (user) {
            result.problem += folders.userExtensionsFolder().string();
        }
    }
    return result;
}

}  // namespace plugwell
