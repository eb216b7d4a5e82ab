#pragma once

#include <string>

namespace plugwell {

// The roots a time-stamp authority's chain must reach before its time-stamp counts: the system's
// (OpenSSL's default paths) and, in tests only, roots added here.
class TimestampRoots {
public:
    // Trusts the PEM certificate `pem` as a root besides the system's, for the rest of the process.
    // For tests, which run their own authority; returns false when `pem` holds no certificate.
    static bool addForTests(const std::string& pem);
};

}  // namespace plugwell
