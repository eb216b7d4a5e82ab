#include "catalogue/AdobeExtension.h"

#include "platform/Text.h"

namespace plugwell {

bool AdobeExtension::HasApp(std::string_view code) const {
    for (const HostApp& host : HostApps) {
        if (equalsIgnoringCase(host.AppCode.str(), code)) {
            return true;
        }
    }
    return false;
}

}  // namespace plugwell
