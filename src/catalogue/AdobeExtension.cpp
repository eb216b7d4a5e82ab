#include "catalogue/AdobeExtension.h"

#include <utility>

#include "platform/Text.h"

namespace plugwell {

bool AdobeExtension::HasApp(std::string_view code) const {
    for (const ManifestHost& host : HostApps) {
        if (equalsIgnoringCase(host.code, code)) {
            return true;
        }
    }
    return false;
}

AdobeExtension extensionFromManifest(Manifest manifest, const std::filesystem::path& folder,
                                     ExtensionScope scope) {
    AdobeExtension extension;
    extension.Name = manifest.name.empty() ? manifest.bundleId : std::move(manifest.name);
    extension.Version = std::move(manifest.version);
    extension.BundleId = std::move(manifest.bundleId);
    extension.HostApps = std::move(manifest.hosts);
    extension.requiredRuntime = std::move(manifest.requiredRuntime);
    extension.extensions = std::move(manifest.extensions);
    extension.Path = folder;
    extension.scope = scope;
    return extension;
}

}  // namespace plugwell
