#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

enum class SignatureStatus {
    Valid,     // the signature verifies and every covered file is as signed
    Unsigned,  // no META-INF/signatures.xml: hosts load it only with debug mode on
    Tampered,  // a covered file differs or is missing, or a file is present that is not covered
    Invalid,   // the signature does not verify or cannot be read
    Expired,   // the certificate has expired and no valid timestamp vouches for the signing time
};

// The word used in JSON and in the text forms.
std::string_view signatureStatusName(SignatureStatus status);

struct SignatureReport {
    SignatureStatus status = SignatureStatus::Unsigned;
    std::string signer;  // the certificate subject's common name (the whole name when it has none)
    std::string issuer;  // likewise for the issuer
    bool selfSigned = false;
    std::string notBefore;  // ISO 8601 UTC, e.g. "2014-05-14T19:33:01Z"; empty when unknown
    std::string notAfter;
    std::string keyDigest;                // SHA-256 of the certificate's public key, hex; tells signers apart
    std::string timestamp;                // time of a timestamp that verified; empty otherwise
    std::vector<std::string> mismatched;  // covered files that differ or are missing, '/'-separated
    std::vector<std::string> unlisted;    // files present but not covered (the signature file aside)
    std::string reason;                   // plain words, set when invalid
    // Set when the check opened and read every file of the folder but `unread` (Finder litter it
    // does not cover), so who asks which files cannot be read need try only those. Never shown.
    bool readEveryFile = false;
    std::vector<std::string> unread;
};

}  // namespace plugwell
