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
    bool untrusted = false;           // it verifies, but its authority reaches no root we trust
};

// The timestamp the signature carries, if any, checked with OpenSSL's TS functions: its own
// signature with the certificates it carries, the time of each certificate taken at the stamped
// time, and the stamped digest against `signatureValue`, the bytes of `valueNode`. Anyone can make
// a token dated in the past, so its time counts only when the authority's chain also reaches a
// trusted root (TimestampRoots); otherwise it is marked `untrusted` and carries no time.
Timestamp verifyTimestamp(xmlNodePtr signatureNode, xmlNodePtr valueNode,
                          const std::vector<unsigned char>& signatureValue);

}  // namespace plugwell::signature
