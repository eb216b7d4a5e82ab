#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/ManifestReader.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// One installed extension: what its CSXS/manifest.xml says, whole, and where it lies. Nothing
// needs to read the manifest a second time.
struct AdobeExtension {
    std::string name;  // ExtensionBundleName, or the bundle id when the manifest names none
    std::string version;
    std::string bundleId;
    std::vector<ManifestHost> hostApps;  // as listed: code as written, version text, its range
    std::string requiredRuntime;         // the CSXS version it requires, empty when none
    std::vector<ManifestExtension> extensions;
    std::optional<std::filesystem::path> path;      // the extension's own folder
    ExtensionScope scope = ExtensionScope::System;  // which extensions folder holds it

    // Whether the extension declares the host code (whole code, any letter case).
    bool hasApp(std::string_view code) const;
};

// The record of the extension in `folder` whose manifest says `manifest`.
AdobeExtension extensionFromManifest(Manifest manifest, const std::filesystem::path& folder,
                                     ExtensionScope scope);

}  // namespace plugwell
