#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "signature/SignatureReport.h"
#include "signature/detail/Timestamp.h"

using EVP_MD = struct evp_md_st;

namespace plugwell {

namespace signature {

// A manifest reference: the file it names and the digest that file must have.
struct Covered {
    std::string uri;
    std::string path;
    const EVP_MD* md = nullptr;
    std::vector<unsigned char> expected;
};

}  // namespace signature

// A signature file examined on its own: either it decides the result alone (`decided`), or it says
// which files must hold which digests.
struct PreparedSignature {
    std::string xml;         // the signature file examined
    SignatureReport report;  // the certificate's facts; the result itself when `decided`
    bool decided = false;
    std::vector<signature::Covered> references;  // in order, up to the first that cannot be checked
    std::string unusable;  // why the reference after the last one listed cannot be checked at all
    signature::Timestamp stamp;
    std::time_t notBefore = 0;
    std::time_t notAfter = 0;

    // The signature file alone makes the result: invalid for `reason`.
    void decide(std::string reason);
};

namespace signature {

// `report` as invalid for `reason`, with no lists of files.
SignatureReport invalid(SignatureReport report, std::string reason);

}  // namespace signature

}  // namespace plugwell
