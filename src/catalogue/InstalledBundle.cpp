#include "catalogue/InstalledBundle.h"

#include <algorithm>

#include "catalogue/ManifestReader.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The child of `folder` whose name matches without regard to case, preferring the exact one.
std::optional<fs::path> childIgnoringCase(const fs::path& folder, const std::string& name, bool wantFolder) {
    std::error_code error;
    const fs::path exact = folder / name;
    const fs::file_status status = fs::symlink_status(exact, error);
    if (!error && (wantFolder ? fs::is_directory(status) : fs::is_regular_file(status))) {
        return exact;
    }
    std::optional<fs::path> found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::file_status child = it->symlink_status(error);
        if (error) {
            break;
        }
        if (equalsIgnoringCase(it->path().filename().string(), name) &&
            (wantFolder ? fs::is_directory(child) : fs::is_regular_file(child)) &&
            (!found || it->path() < *found)) {
            found = it->path();
        }
    }
    return found;
}

}  // namespace

std::optional<fs::path> manifestFileIn(const fs::path& folder) {
    const std::optional<fs::path> csxs = childIgnoringCase(folder, "CSXS", true);
    return csxs ? childIgnoringCase(*csxs, "manifest.xml", false) : std::nullopt;
}

std::vector<AdobeExtension> findInstalledBundle(const fs::path& extensionsFolder,
                                                const std::string& bundleId) {
    std::vector<AdobeExtension> found;
    std::error_code error;
    for (fs::directory_iterator it(extensionsFolder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error) || error) {
            error.clear();
            continue;
        }
        const std::optional<fs::path> manifestFile = manifestFileIn(it->path());
        if (!manifestFile) {
            continue;
        }
        try {
            const Manifest manifest = readManifestFile(*manifestFile);
            if (manifest.bundleId != bundleId) {
                continue;
            }
            AdobeExtension extension;
            extension.BundleId = manifest.bundleId;
            extension.Name = manifest.name.empty() ? manifest.bundleId : manifest.name;
            extension.Version = manifest.version;
            extension.Path = it->path();
            found.push_back(std::move(extension));
        } catch (const std::exception&) {
            // A folder whose manifest cannot be read holds no bundle id.
        }
    }
    std::sort(found.begin(), found.end(),
              [](const AdobeExtension& a, const AdobeExtension& b) { return *a.Path < *b.Path; });
    return found;
}

}  // namespace plugwell
