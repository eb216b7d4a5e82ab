#pragma once

#include <openssl/x509.h>

namespace plugwell::signature {

// A new store of the system's roots and those added for tests; the caller owns it.
X509_STORE* newTimestampTrustStore();

}  // namespace plugwell::signature
