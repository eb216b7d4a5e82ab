#include "install/ProductMatch.h"

#include <algorithm>

#include "catalogue/HostCodes.h"
#include "platform/Text.h"

namespace plugwell {

namespace {

// A listed product names the host by its product word or, whatever the host's catalogue specifier
// says, by one of the product's codes.
bool hostIsProduct(const AdobeApp& host, const std::string& product, const HostProduct* known) {
    return normalProduct(host.product) == product || (known != nullptr && known->hasCode(host.signature));
}

bool sameHost(const AdobeApp& a, const AdobeApp& b) {
    return a.signature == b.signature && a.name == b.name && a.version == b.version &&
           a.installDir == b.installDir;
}

}  // namespace

ProductMatch matchProducts(const std::string& products, const std::vector<AdobeApp>& installed) {
    ProductMatch match;
    std::vector<std::string> listed;
    std::vector<std::string> written;
    std::vector<const HostProduct*> known;
    std::size_t start = 0;
    while (start <= products.size()) {
        std::size_t comma = products.find(',', start);
        if (comma == std::string::npos) {
            comma = products.size();
        }
        const std::string name = trim(std::string_view(products).substr(start, comma - start));
        const std::string normal = normalProduct(name);
        if (!normal.empty() && std::find(listed.begin(), listed.end(), normal) == listed.end()) {
            listed.push_back(normal);
            written.push_back(name);
            known.push_back(productForWord(name));
        }
        start = comma + 1;
    }
    if (listed.empty()) {
        match.hosts = installed;
        return match;
    }
    std::vector<bool> found(listed.size(), false);
    for (const AdobeApp& host : installed) {
        bool named = false;
        for (std::size_t i = 0; i < listed.size(); ++i) {
            if (hostIsProduct(host, listed[i], known[i])) {
                found[i] = true;
                named = true;
            }
        }
        const bool already = std::any_of(match.hosts.begin(), match.hosts.end(),
                                         [&](const AdobeApp& other) { return sameHost(other, host); });
        if (named && !already) {
            match.hosts.push_back(host);
        }
    }
    for (std::size_t i = 0; i < listed.size(); ++i) {
        if (!found[i]) {
            match.notFound.push_back(written[i]);
        }
    }
    return match;
}

}  // namespace plugwell
