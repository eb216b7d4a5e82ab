#pragma once

#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// The supported hosts read from the catalogue files in the folders' catalogue folder, in the
// order the folder lists them; `filter` is a product word ("" for all). A file that cannot be
// read or is broken is skipped.
std::vector<AdobeApp> readHostCatalogue(const WellKnownFolders& folders, const std::string& filter);

}  // namespace plugwell
