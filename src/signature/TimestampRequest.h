#pragma once

#include <string>
#include <vector>

namespace plugwell {

// What asking a time-stamp authority gave: the DER of its answer, and whether the authority's
// certificate reaches a root this machine trusts (TimestampRoots); a time-stamp that does not is
// kept, but only a check that trusts that authority counts its time.
struct TimestampAnswer {
    std::vector<unsigned char> response;
    bool trusted = false;
};

// Asks the RFC 3161 time-stamp authority at `url` (http or https; an https server's certificate
// is verified against the system's roots and its name) for a time-stamp of `data`'s SHA-256, with
// a random nonce, and verifies the answer: granted, signed by the certificate it carries over
// exactly this digest and nonce. Raises a Failure (CommandFailed) naming the URL when the
// authority cannot be reached, answers an HTTP error or a refusal, or its token does not verify.
TimestampAnswer requestTimestamp(const std::string& url, const std::string& data, int timeoutSeconds = 30);

}  // namespace plugwell
