#pragma once

#include <filesystem>

#include "signature/SignatureReport.h"
#include "zip/ExtractedDigests.h"

namespace plugwell {

// Where a package keeps its signature.
inline constexpr const char* kSignatureFile = "META-INF/signatures.xml";

// Checks META-INF/signatures.xml of an extracted package or of an installed extension folder:
// the XML signature with the key of the certificate it carries, then every file digest of the
// package manifest, then the files nobody signed. Reads nothing outside the folder and nothing
// from the network. Throws std::filesystem::filesystem_error only when the folder itself cannot
// be read; whatever is wrong inside it ends in the report. `known` (may be null) holds digests
// taken while the folder's files were extracted: those files are not read again.
SignatureReport verifySignature(const std::filesystem::path& extensionFolder,
                                const PKZip::ExtractedDigests* known = nullptr);

}  // namespace plugwell
