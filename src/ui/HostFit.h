#pragma once

#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"

namespace plugwell {

// Whether an installed host lies in what an extension declares for it: one of its codes (PHSP and
// PHXS are both Photoshop; any letter case) and its version within the range. A bare minimum has
// no maximum; a maximum is compared on the parts it gives, so 25.9 admits 25.9.3.
bool hostFits(const HostApp& declared, const AdobeApp& host);

// The installed hosts the extension fits, in the order of `hosts`.
std::vector<const AdobeApp*> fittingHosts(const AdobeExtension& extension,
                                          const std::vector<AdobeApp>& hosts);

}  // namespace plugwell
