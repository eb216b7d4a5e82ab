#include "catalogue/ExtensionCatalogue.h"

#include <optional>

#include "catalogue/ManifestReader.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// A manifest that cannot be parsed yields no record: nothing could be shown for it anyway.
std::optional<AdobeExtension> readExtension(const fs::path& folder) {
    std::error_code error;
    const fs::path manifestFile = folder / "CSXS" / "manifest.xml";
    if (!fs::is_directory(folder, error) || !fs::is_directory(folder / "CSXS", error) ||
        !fs::is_regular_file(manifestFile, error)) {
        return std::nullopt;
    }
    Manifest manifest;
    try {
        manifest = readManifestFile(manifestFile);
    } catch (const std::runtime_error&) {
        return std::nullopt;
    }
    AdobeExtension extension;
    extension.BundleId = std::move(manifest.bundleId);
    extension.Name = std::move(manifest.name);
    extension.Version = std::move(manifest.version);
    // The folder itself, also when it is a link: removal then takes the link, never its target.
    extension.Path = folder;
    if (extension.Name.empty() && !extension.BundleId.empty()) {
        extension.Name = extension.BundleId;
    }
    if (startsWithIgnoringCase(extension.BundleId, "com.adobe")) {
        return std::nullopt;
    }
    for (const ManifestHost& listed : manifest.hosts) {
        HostApp host;
        host.AppCode = listed.code;
        // Bounds as the schema reads them: a bare version is a minimum, brackets are no part of a bound.
        host.MinVersion = listed.range.min;
        host.MaxVersion = listed.range.max;
        extension.HostApps.push_back(host);
    }
    return extension;
}

}  // namespace

std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders) {
    std::vector<AdobeExtension> result;
    const fs::path extensions = folders.extensionsFolder();
    std::error_code error;
    if (!fs::is_directory(extensions.parent_path().parent_path(), error) ||
        !fs::is_directory(extensions.parent_path(), error) || !fs::is_directory(extensions, error)) {
        return result;
    }
    for (fs::directory_iterator it(extensions, error), end; !error && it != end; it.increment(error)) {
        try {
            if (std::optional<AdobeExtension> extension = readExtension(it->path())) {
                result.push_back(std::move(*extension));
            }
        } catch (const std::exception&) {
            // One extension folder never stops the scan.
        }
    }
    return result;
}

}  // namespace plugwell
