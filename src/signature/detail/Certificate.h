#pragma once

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "signature/detail/SecurityLibraries.h"

namespace plugwell::signature {

// What the signature check needs of a certificate. None of it counts before the certificate's own
// signature is verified (certificateChainFault).
struct CertificateFacts {
    Cert certificate;    // as read, for checking the signatures it carries or makes
    std::string signer;  // the subject's common name, the whole name when it has none
    std::string issuer;  // likewise for the issuer
    bool selfSigned = false;
    bool signedByItself = false;  // it names itself as its issuer and its own key verifies its signature
    std::string notBefore;        // ISO 8601 UTC; empty when unreadable
    std::string notAfter;
    std::optional<std::time_t> notBeforeTime;
    std::optional<std::time_t> notAfterTime;
    Key publicKey;          // null when unreadable
    std::string keyDigest;  // SHA-256 of the public key (SubjectPublicKeyInfo), hex; empty likewise
};

// The facts of the DER certificate `der`; null when the bytes are no certificate. Reading one
// (the key above all) is costly with OpenSSL 3, and the extensions of one publisher carry the
// same certificate: each is read once per run. Safe on any thread.
std::shared_ptr<const CertificateFacts> certificateFacts(const std::vector<unsigned char>& der);

}  // namespace plugwell::signature
