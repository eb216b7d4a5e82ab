#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>

#include "signature/SignatureReport.h"
#include "zip/ArchiveTree.h"
#include "zip/ExtractedDigests.h"

namespace plugwell {

// Where a package keeps its signature, and the most it may hold.
inline constexpr const char* kSignatureFile = "META-INF/signatures.xml";
inline constexpr std::size_t kSignatureFileLimit = 1u << 20;

// Checks META-INF/signatures.xml of an extracted package or of an installed extension folder:
// the XML signature with the key of the certificate it carries, then every file digest of the
// package manifest, then the files nobody signed. Reads nothing outside the folder and nothing
// from the network. Throws std::filesystem::filesystem_error only when the folder itself cannot
// be read, and a Failure (Internal) when the XML security library cannot be started; whatever is
// wrong inside the folder ends in the report. `known` (may be null) holds digests
// taken while the folder's files were extracted: those files are not read again. `prepared` (may
// be null) is the signature file examined ahead; it is used only when the folder's signature file
// holds exactly the bytes it was made from.
struct PreparedSignature;
SignatureReport verifySignature(const std::filesystem::path& extensionFolder,
                                const PKZip::ExtractedDigests* known = nullptr,
                                const PreparedSignature* prepared = nullptr);

// While one lives (a listing of many folders), a signature file met again byte for byte is not
// examined again: its XML signature, certificate chain and timestamp are judged once, as the same
// bytes give the same answer. Every file is still hashed each time. Scopes may nest and be opened
// on any thread; what they remember goes when the last one ends, so trust added later counts.
class SignatureMemo {
public:
    SignatureMemo();
    ~SignatureMemo();
    SignatureMemo(const SignatureMemo&) = delete;
    SignatureMemo& operator=(const SignatureMemo&) = delete;
};

// The same for a package read in place (zip/ArchiveTree.h), from the digests its walk took.
// `prepared` as above.
SignatureReport verifySignature(const PKZip::ArchiveTree& package,
                                const PreparedSignature* prepared = nullptr);

// Examines a signature file on its own: its XML signature, certificate and timestamp, and which
// file must have which digest. What needs no file of the package can so be done ahead, on another
// core, while the package is still being unpacked.
std::shared_ptr<const PreparedSignature> prepareSignature(std::string document);
// The same for the signature file a package archive holds, read straight from the archive; none
// when it holds no such entry or one that cannot be decoded. Raises what opening the archive raises.
std::shared_ptr<const PreparedSignature> prepareSignatureOf(const std::filesystem::path& package);

}  // namespace plugwell
