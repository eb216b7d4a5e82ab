#pragma once

#include <memory>
#include <string>
#include <vector>

#include "signature/detail/Certificate.h"

namespace plugwell::signature {

// Why the signer's certificate (`carried[0]`, never null) must not be believed, in plain words;
// empty when its own signature verifies and so does that of every certificate above it, up to
// one that signed itself or that a root of the system's store signed. Issuers are looked for
// among the certificates KeyInfo carries (`carried`; a null one is skipped), then among the
// system's roots. Whether anybody trusts the chain is not asked: self-signed certificates are
// normal for extensions.
std::string certificateChainFault(const std::vector<std::shared_ptr<const CertificateFacts>>& carried);

}  // namespace plugwell::signature
