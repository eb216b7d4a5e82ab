#pragma once

#include <string>

#include "signature/detail/PreparedSignature.h"

namespace plugwell::signature {

// Reads the signature file `xml` and checks it on its own, with nothing of the package's files:
// one XML signature, its certificate, SignedInfo and the signature value, the timestamp, and the
// manifest references. Fills `prepared` (its `xml` aside): either it decides the result alone, or
// it holds the certificate's facts and which files must hold which digests. Needs the security
// libraries started.
void examine(const std::string& xml, PreparedSignature& prepared);

}  // namespace plugwell::signature
