#include "catalogue/ExtensionCatalogue.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <string_view>

#include "catalogue/ManifestReader.h"
#include "platform/BothCores.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The entries of a folder whose names match `name` in any letter case, the exact spelling first and
// the others in name order, so that a case-sensitive disk holding both gives the same answer each time.
std::vector<fs::path> childrenNamed(const fs::path& folder, std::string_view name) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (equalsIgnoringCase(entry, name)) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end(), [&](const fs::path& a, const fs::path& b) {
        const bool aExact = a.filename().string() == name;
        const bool bExact = b.filename().string() == name;
        return aExact != bExact ? aExact : a < b;
    });
    return found;
}

// A manifest that cannot be parsed yields no record: nothing could be shown for it anyway.
std::optional<AdobeExtension> readExtension(const fs::path& folder, ExtensionScope scope,
                                            VendorExtensions vendor) {
    if (isTransactionFolderName(folder.filename().string())) {
        return std::nullopt;
    }
    Manifest manifest;
    try {
        // The usual spelling read straight away: one open, one status, one read. Only a folder
        // without it is searched for other spellings.
        std::string text;
        if (readManifestText(folder.native() + "/CSXS/manifest.xml", text) == ManifestFile::Read) {
            manifest = readManifest(text);
        } else {
            std::error_code error;
            if (!fs::is_directory(folder, error)) {
                return std::nullopt;
            }
            const std::optional<fs::path> manifestFile = findManifest(folder);
            if (!manifestFile) {
                return std::nullopt;
            }
            manifest = readManifestFile(*manifestFile);
        }
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    if (vendor == VendorExtensions::Hidden && isVendorBundleId(manifest.bundleId)) {
        return std::nullopt;
    }
    // The folder itself, also when it is a link: removal then takes the link, never its target.
    return extensionFromManifest(std::move(manifest), folder, scope);
}

}  // namespace

bool isVendorBundleId(std::string_view bundleId) {
    return startsWithIgnoringCase(bundleId, "com.adobe");
}

bool isTransactionFolderName(std::string_view name) {
    // The staging, backup and new-item marker folders beside an item being replaced (older
    // versions put the item's name first); any letter case, as a Mac's disk compares names.
    // Compared as the disk compares names, so a look-alike of a prefix is one too.
    const std::string lower = foldedForDisk(name).value_or(toLower(name));
    for (const std::string_view prefix : {".plugwell-new-", ".plugwell-old-", ".plugwell-absent-"}) {
        if (lower.find(prefix) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::optional<fs::path> findManifest(const fs::path& extensionFolder) {
    std::error_code error;
    if (const fs::path exact = extensionFolder / "CSXS" / "manifest.xml"; fs::is_regular_file(exact, error)) {
        return exact;
    }
    for (const fs::path& csxs : childrenNamed(extensionFolder, "CSXS")) {
        if (!fs::is_directory(csxs, error)) {
            continue;
        }
        for (const fs::path& manifest : childrenNamed(csxs, "manifest.xml")) {
            if (fs::is_regular_file(manifest, error)) {
                return manifest;
            }
        }
    }
    return std::nullopt;
}

std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders) {
    return readExtensionCatalogue(folders, ExtensionScope::System, VendorExtensions::Hidden);
}

std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders, ExtensionScope scope,
                                                   VendorExtensions vendor) {
    std::vector<AdobeExtension> result;
    // A user folder linked out of the home folder is refused, not listed: it would show another
    // folder's extensions as the user's own.
    const fs::path extensions =
        scope == ExtensionScope::User ? folders.safeUserExtensionsFolder() : folders.extensionsFolder();
    std::error_code error;
    if (!fs::is_directory(extensions.parent_path().parent_path(), error) ||
        !fs::is_directory(extensions.parent_path(), error) || !fs::is_directory(extensions, error)) {
        return result;
    }
    std::vector<fs::path> found;
    for (fs::directory_iterator it(extensions, error), end; !error && it != end; it.increment(error)) {
        found.push_back(it->path());
    }
    // Read on both cores, kept in the order the folder lists them.
    std::vector<std::optional<AdobeExtension>> read(found.size());
    onBothCores(found.size(), [&](std::size_t i) {
        try {
            read[i] = readExtension(found[i], scope, vendor);
        } catch (const std::exception&) {
            // One extension folder never stops the scan.
        }
    });
    result.reserve(read.size());
    for (std::optional<AdobeExtension>& extension : read) {
        if (extension) {
            result.push_back(std::move(*extension));
        }
    }
    return result;
}

std::vector<AdobeExtension> readInstalledExtensions(const WellKnownFolders& folders,
                                                    VendorExtensions vendor) {
    std::vector<AdobeExtension> result = readExtensionCatalogue(folders, ExtensionScope::System, vendor);
    // A home folder of "/" makes the user's folder the shared one; list it once.
    if (folders.userExtensionsFolder().lexically_normal() == folders.extensionsFolder().lexically_normal()) {
        return result;
    }
    std::vector<AdobeExtension> user = readExtensionCatalogue(folders, ExtensionScope::User, vendor);
    result.insert(result.end(), std::make_move_iterator(user.begin()), std::make_move_iterator(user.end()));
    return result;
}

}  // namespace plugwell
