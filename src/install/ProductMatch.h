#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"

namespace plugwell {

// The installed hosts a descriptor entry's "products" text names.
struct ProductMatch {
    std::vector<AdobeApp> hosts;        // in the order of `installed`, each once
    std::vector<std::string> notFound;  // listed products no installed host is, as written, each once
};

// A product name in one form: lower case, without blanks, without a trailing "32" or "64" (the
// Windows builds of one product), and Adobe's old names taken to today's product word
// ("premiere" is "premierepro", "flash" is "animate").
std::string normalProduct(std::string_view product);

// Matches each product of a comma-separated list against the hosts, by product word or by the
// host's product code, in any letter case. An empty list names every installed host.
ProductMatch matchProducts(const std::string& products, const std::vector<AdobeApp>& installed);

}  // namespace plugwell
