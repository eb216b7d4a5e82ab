#pragma once

#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"

namespace plugwell {

// The installed hosts a descriptor entry's "products" text names.
struct ProductMatch {
    std::vector<AdobeApp> hosts;        // in the order of `installed`, each once
    std::vector<std::string> notFound;  // listed products no installed host is, as written, each once
};

// Matches each product of a comma-separated list against the hosts, by product word (in the
// form normalProduct gives, catalogue/HostCodes.h) or by the host's product code, in any letter case. An
// empty list names every installed host.
ProductMatch matchProducts(const std::string& products, const std::vector<AdobeApp>& installed);

}  // namespace plugwell
