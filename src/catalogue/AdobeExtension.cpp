#include "catalogue/AdobeExtension.h"

#include <utility>

#include "platform/Text.h"

namespace plugwell {

bool AdobeExtension::hasApp(std::string_view code) const {
    for (const ManifestHost& host : hostApps) {
        if (equalsIgnoringCase(host.code, code)) {
            return true;
        }
    }
    return false;
}

AdobeExtension extensionFromManifest(Manifest manifest, const std::filesystem::path& folder,
                                     ExtensionScope scope) {
    AdobeExtension extension;
    extension.name = manifest.name.empty() ? manifest.bundleId : std::move(manifest.name);
    extension.version = std::move(manifest.version);
    extension.bundleId = std::move(manifest.bundleId);
    extension.hostApps = std::move(manifest.hosts);
    extension.requiredRuntime = std::move(manifest.requiredRuntime);
    extension.extensions = std::move(manifest.extensions);
    extension.path = folder;
    extension.scope = scope;
    return extension;
}

}  // namespace plugwell
