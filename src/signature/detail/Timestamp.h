#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <libxml/tree.h>

namespace plugwell::signature {

// What an RFC 3161 timestamp over the signature value vouches for; all empty when there is none.
struct Timestamp {
    std::string time;                 // ISO 8601 UTC of a timestamp that verified
    std::optional<std::time_t> when;  // the same in seconds
    std::string failure;              // why a timestamp that is present does not verify
};

// The timestamp the signature carries, if any, checked with OpenSSL's TS functions: its own
// signature with the certificates it carries (as for the package, a vendor's chain is not required
// to reach a root we trust), the time of each certificate taken at the stamped time, and the
// stamped digest against `signatureValue`, the bytes of `valueNode`.
Timestamp verifyTimestamp(xmlNodePtr signatureNode, xmlNodePtr valueNode,
                          const std::vector<unsigned char>& signatureValue);

}  // namespace plugwell::signature
