#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// Whether a listing keeps the host vendor's own extensions (bundle ids starting with "com.adobe").
enum class VendorExtensions { Hidden, Shown };

// The extensions in the shared CEP extensions folder, vendor-owned ones (bundle ids starting with
// "com.adobe") and folders whose manifest cannot be read left out.
std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders);

// The extensions of one scope's folder, each record carrying that scope.
std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders, ExtensionScope scope,
                                                   VendorExtensions vendor);

// The extensions of both scopes: the shared folder's first, then the user's. A bundle id installed
// in both gives two records.
std::vector<AdobeExtension> readInstalledExtensions(const WellKnownFolders& folders, VendorExtensions vendor);

// Whether the bundle id is the host vendor's own ("com.adobe" and anything that starts with it).
bool isVendorBundleId(std::string_view bundleId);

// Backup and staging folders of an install in progress (or one cut short) sit beside the
// extensions; they are never extensions themselves.
bool isTransactionFolderName(std::string_view name);

// The folder's CSXS/manifest.xml in any letter case ("csxs/Manifest.xml" too), the exact spelling
// first; none when there is no such file.
std::optional<std::filesystem::path> findManifest(const std::filesystem::path& extensionFolder);

}  // namespace plugwell
