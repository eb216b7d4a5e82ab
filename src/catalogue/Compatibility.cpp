#include "catalogue/Compatibility.h"

#include <algorithm>
#include <utility>

#include "catalogue/HostCodes.h"
#include "platform/Text.h"

namespace plugwell {

namespace {

std::vector<std::string_view> parts(std::string_view version) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = version.find('.', start);
        result.push_back(version.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            return result;
        }
        start = dot + 1;
    }
}

// Digits compared as numbers of any length (no overflow), then the rest as text.
int comparePart(std::string_view a, std::string_view b) {
    const auto split = [](std::string_view part) {
        std::size_t digits = 0;
        while (digits < part.size() && part[digits] >= '0' && part[digits] <= '9') {
            ++digits;
        }
        std::string_view number = part.substr(0, digits);
        while (!number.empty() && number.front() == '0') {
            number.remove_prefix(1);
        }
        return std::pair(number, part.substr(digits));
    };
    const auto [numberA, restA] = split(a);
    const auto [numberB, restB] = split(b);
    if (numberA.size() != numberB.size()) {
        return numberA.size() < numberB.size() ? -1 : 1;
    }
    if (const int c = numberA.compare(numberB); c != 0) {
        return c < 0 ? -1 : 1;
    }
    // A pre-release ("0-beta") comes before its release ("0"); other endings go by plain text.
    if (restA.empty() != restB.empty() && (restA.starts_with('-') || restB.starts_with('-'))) {
        return restA.empty() ? 1 : -1;
    }
    const int c = restA.compare(restB);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// Compares the first `count` parts only.
int compareLeadingParts(std::string_view a, std::string_view b, std::size_t count) {
    const std::vector<std::string_view> partsA = parts(a);
    const std::vector<std::string_view> partsB = parts(b);
    const std::size_t n = std::min(count, std::max(partsA.size(), partsB.size()));
    for (std::size_t i = 0; i < n; ++i) {
        const std::string_view x = i < partsA.size() ? partsA[i] : std::string_view();
        const std::string_view y = i < partsB.size() ? partsB[i] : std::string_view();
        if (const int c = comparePart(trim(x), trim(y)); c != 0) {
            return c;
        }
    }
    return 0;
}

std::string rangeText(const VersionRange& range) {
    if (!range.min.empty() && !range.max.empty()) {
        return range.min + (range.maxIncluded ? " to " : " to before ") + range.max;
    }
    if (!range.min.empty()) {
        return range.min + " or later";
    }
    if (!range.max.empty()) {
        return (range.maxIncluded ? "up to " : "before ") + range.max;
    }
    return "";
}

}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
    return compareLeadingParts(a, b, static_cast<std::size_t>(-1));
}

std::string_view versionChangeName(VersionChange change) {
    switch (change) {
        case VersionChange::New:
            return "new";
        case VersionChange::Upgrade:
            return "upgrade";
        case VersionChange::Reinstall:
            return "reinstall";
        case VersionChange::Downgrade:
            return "downgrade";
        case VersionChange::Repair:
            return "repair";
        case VersionChange::None:
            return "none";
    }
    return "new";
}

VersionChange versionChange(const std::optional<std::string>& installed, std::string_view incoming) {
    if (!installed) {
        return VersionChange::New;
    }
    const int c = compareVersions(incoming, *installed);
    return c > 0 ? VersionChange::Upgrade : (c < 0 ? VersionChange::Downgrade : VersionChange::Reinstall);
}

bool sameHost(std::string_view manifestCode, std::string_view hostCode) {
    const std::string a = trim(manifestCode);
    const std::string b = trim(hostCode);
    if (a.empty() || b.empty()) {
        return false;
    }
    if (equalsIgnoringCase(a, b)) {
        return true;
    }
    const HostProduct* product = productForCode(a);
    return product != nullptr && product->hasCode(b);
}

std::string hostProductName(std::string_view code) {
    const std::string trimmed = trim(code);
    const HostProduct* product = productForCode(trimmed);
    return product != nullptr ? std::string(product->name) : trimmed;
}

bool versionInRange(std::string_view version, const VersionRange& range) {
    if (!range.min.empty()) {
        const int c = compareVersions(version, range.min);
        if (c < 0 || (c == 0 && !range.minIncluded)) {
            return false;
        }
    }
    if (!range.max.empty()) {
        const int c = compareLeadingParts(version, range.max, parts(range.max).size());
        if (c > 0 || (c == 0 && !range.maxIncluded)) {
            return false;
        }
    }
    return true;
}

bool hostFits(const ManifestHost& declared, const AdobeApp& host) {
    return sameHost(declared.code, host.signature) && versionInRange(host.version, declared.range);
}

std::vector<AdobeApp> compatibleHosts(const std::vector<ManifestHost>& declared,
                                      const std::vector<AdobeApp>& installed) {
    std::vector<AdobeApp> result;
    for (const AdobeApp& app : installed) {
        if (std::any_of(declared.begin(), declared.end(),
                        [&](const ManifestHost& host) { return hostFits(host, app); })) {
            result.push_back(app);
        }
    }
    return result;
}

std::vector<AdobeApp> compatibleHosts(const Manifest& manifest, const std::vector<AdobeApp>& installed) {
    return compatibleHosts(manifest.hosts, installed);
}

std::vector<AdobeApp> compatibleHosts(const AdobeExtension& extension,
                                      const std::vector<AdobeApp>& installed) {
    return compatibleHosts(extension.hostApps, installed);
}

std::string describeHosts(const Manifest& manifest) {
    std::vector<std::string> seen;
    std::string text;
    for (const ManifestHost& host : manifest.hosts) {
        const std::string range = rangeText(host.range);
        std::string item = hostProductName(host.code) + (range.empty() ? "" : " " + range);
        if (std::find(seen.begin(), seen.end(), item) != seen.end()) {
            continue;
        }
        text += (text.empty() ? "" : ", ") + item;
        seen.push_back(std::move(item));
    }
    return text;
}

}  // namespace plugwell
