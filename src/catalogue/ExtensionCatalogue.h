#pragma once

#include <vector>

#include "catalogue/AdobeExtension.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// The extensions in the shared CEP extensions folder, vendor-owned ones (bundle ids starting with
// "com.adobe") and folders whose manifest cannot be read left out.
std::vector<AdobeExtension> readExtensionCatalogue(const WellKnownFolders& folders);

}  // namespace plugwell
