#include "catalogue/InstalledBundle.h"

#include <algorithm>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/ManifestReader.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

std::optional<fs::path> manifestFileIn(const fs::path& folder) {
    return findManifest(folder);
}

std::vector<AdobeExtension> findInstalledBundle(const fs::path& extensionsFolder,
                                                const std::string& bundleId) {
    std::vector<AdobeExtension> found;
    std::error_code error;
    for (fs::directory_iterator it(extensionsFolder, error), end; !error && it != end; it.increment(error)) {
        // What an install left behind holds a copy of some bundle id, but it is not where it lives.
        if (isTransactionFolderName(it->path().filename().string()) || !it->is_directory(error) || error) {
            error.clear();
            continue;
        }
        const std::optional<fs::path> manifestFile = manifestFileIn(it->path());
        if (!manifestFile) {
            continue;
        }
        try {
            Manifest manifest = readManifestFile(*manifestFile);
            if (manifest.bundleId != bundleId) {
                continue;
            }
            found.push_back(extensionFromManifest(std::move(manifest), it->path(), ExtensionScope::System));
        } catch (const std::exception&) {
            // A folder whose manifest cannot be read holds no bundle id.
        }
    }
    std::sort(found.begin(), found.end(),
              [](const AdobeExtension& a, const AdobeExtension& b) { return *a.path < *b.path; });
    return found;
}

}  // namespace plugwell
