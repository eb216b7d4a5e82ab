/*
 * Decides whether an installed host lies within what an extension declares: the host code must
 * match, then its version must sit between the declared minimum and maximum. Versions are read as
 * dot-separated whole numbers and compared part by part.
 */
#include "ui/HostFit.h"

#include <cctype>
#include <charconv>

#include "platform/Text.h"

namespace plugwell {

namespace {

// Stops at the first part that is not a number: "25.9.3" gives {25, 9, 3}, "25.x" gives {25}, and
// an empty or non-numeric text gives no parts.
std::vector<long> versionParts(const std::string& text) {
    std::vector<long> parts;
    const char* at = text.data();
    const char* end = at + text.size();
    while (at < end) {
        long part = 0;
        const auto [next, error] = std::from_chars(at, end, part);
        if (error != std::errc()) {
            break;
        }
        parts.push_back(part);
        at = next;
        if (at < end && *at == '.') {
            ++at;
        } else {
            break;
        }
    }
    return parts;
}

// Compares the first `count` parts (missing parts count as 0).
int compareParts(const std::vector<long>& a, const std::vector<long>& b, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const long x = i < a.size() ? a[i] : 0;
        const long y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

bool isPhotoshop(const std::string& code) {
    return equalsIgnoringCase(code, "PHSP") || equalsIgnoringCase(code, "PHXS");
}

}  // namespace

bool hostFits(const HostApp& declared, const AdobeApp& host) {
    const std::string code = declared.AppCode.str();
    if (!equalsIgnoringCase(code, host.Signature) && !(isPhotoshop(code) && isPhotoshop(host.Signature))) {
        return false;
    }
    const std::vector<long> version = versionParts(host.Version);
    const std::vector<long> minimum = versionParts(declared.MinVersion.str());
    const std::vector<long> maximum = versionParts(declared.MaxVersion.str());
    // Over the longer of the two, host 25 against minimum 25.0.1 reads 25.0.0 below 25.0.1 and is
    // refused; a host version with no number reads as 0 and fails any minimum above zero.
    if (!minimum.empty() && compareParts(version, minimum, std::max(version.size(), minimum.size())) < 0) {
        return false;
    }
    // Only the maximum's own parts count, so a maximum of 25 admits 25.9.
    return maximum.empty() || compareParts(version, maximum, maximum.size()) <= 0;
}

std::vector<const AdobeApp*> fittingHosts(const AdobeExtension& extension,
                                          const std::vector<AdobeApp>& hosts) {
    std::vector<const AdobeApp*> fitting;
    for (const AdobeApp& host : hosts) {
        for (const HostApp& declared : extension.HostApps) {
            if (hostFits(declared, host)) {
                fitting.push_back(&host);
                // One fitting entry is enough, so each host appears at most once; the pointers
                // point into `hosts` and stay valid only while that vector is unchanged.
                break;
            }
        }
    }
    return fitting;
}

}  // namespace plugwell
