#include "install/ProductMatch.h"

#include <algorithm>
#include <array>

#include "platform/Text.h"

namespace plugwell {

namespace {

struct ProductCodes {
    std::string_view word;  // normal form
    std::array<std::string_view, 2> codes;
};

// The product codes each product word stands for, so that a descriptor's name finds a host
// whatever its catalogue specifier says.
constexpr std::array<ProductCodes, 13> kProductCodes = {{
    {"photoshop", {"PHSP", "PHXS"}},
    {"illustrator", {"ILST", ""}},
    {"indesign", {"IDSN", ""}},
    {"incopy", {"AICY", ""}},
    {"premierepro", {"PPRO", ""}},
    {"prelude", {"PRLD", ""}},
    {"aftereffects", {"AEFT", ""}},
    {"animate", {"FLPR", ""}},
    {"audition", {"AUDT", ""}},
    {"dreamweaver", {"DRWV", ""}},
    {"muse", {"MUSE", ""}},
    {"bridge", {"KBRG", ""}},
    {"premiererush", {"RUSH", ""}},
}};

// Names Extension Manager descriptors use for products that now go by another word.
struct Alias {
    std::string_view from;
    std::string_view to;
};
constexpr std::array<Alias, 6> kAliases = {{
    {"premiere", "premierepro"},
    {"flash", "animate"},
    {"flashpro", "animate"},
    {"flashprofessional", "animate"},
    {"rush", "premiererush"},
    {"adobebridge", "bridge"},
}};

bool hostIsProduct(const AdobeApp& host, const std::string& product) {
    if (normalProduct(host.Product) == product) {
        return true;
    }
    for (const ProductCodes& entry : kProductCodes) {
        if (entry.word == product) {
            return std::any_of(entry.codes.begin(), entry.codes.end(), [&](std::string_view code) {
                return !code.empty() && equalsIgnoringCase(code, host.Signature);
            });
        }
    }
    return false;
}

bool sameHost(const AdobeApp& a, const AdobeApp& b) {
    return a.Signature == b.Signature && a.Name == b.Name && a.Version == b.Version &&
           a.InstallDir == b.InstallDir;
}

}  // namespace

std::string normalProduct(std::string_view product) {
    std::string word;
    for (const char c : toLower(product)) {
        if (c != ' ' && c != '\t' && c != '-' && c != '_') {
            word += c;
        }
    }
    if (word.size() > 2 && (word.ends_with("32") || word.ends_with("64"))) {
        word.resize(word.size() - 2);
    }
    for (const Alias& alias : kAliases) {
        if (word == alias.from) {
            return std::string(alias.to);
        }
    }
    return word;
}

ProductMatch matchProducts(const std::string& products, const std::vector<AdobeApp>& installed) {
    ProductMatch match;
    std::vector<std::string> listed;
    std::vector<std::string> written;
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
            if (hostIsProduct(host, listed[i])) {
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
