#pragma once

#include <openssl/x509.h>

namespace plugwell::signature {

// A new store of the system's roots and those added for tests; the caller owns it.
X509_STORE* newTimestampTrustStore();

// What the system's roots (OpenSSL's default paths only) say of the issuer `certificate` names.
enum class SystemIssuer {
    Signed,     // a root under that name signed the certificate
    NotSigned,  // roots bear that name, but none of them signed it
    Unknown,    // no root bears that name
};
SystemIssuer systemIssuerOf(X509* certificate);

}  // namespace plugwell::signature
