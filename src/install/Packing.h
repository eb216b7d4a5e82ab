#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "signature/SigningIdentity.h"

namespace plugwell {

// What `pack` is asked to make.
struct PackRequest {
    std::filesystem::path folder;                      // the extension folder to pack
    std::filesystem::path output;                      // the package to write
    std::optional<std::filesystem::path> certificate;  // a PKCS#12 file: sign with it
    std::string password;                              // opens the PKCS#12 file
    std::string timestampUrl;                          // an RFC 3161 authority; empty: no time-stamp
    bool rsaSha256 = false;                            // sign with RSA-SHA256 instead of RSA-SHA1
    bool force = false;                                // pack even a folder lint finds broken
};

// What was made.
struct PackReport {
    std::size_t files = 0;              // files in the package, the signature file aside
    std::uint64_t bytes = 0;            // the package's size
    bool signedBy = false;              // it carries a signature
    std::string signer;                 // the certificate's subject
    bool timestamped = false;           // the signature carries a time-stamp
    std::vector<std::string> warnings;  // plain words: made, but with something to know
};

// Makes a ZXP package of `request.folder` laid out as the real signed packages are: `mimetype`
// first and stored, then every folder and file in byte order of their paths, deflated, with fixed
// times; signed, META-INF/signatures.xml last. The same folder and certificate give the same bytes
// (a time-stamp aside). Files are read in pieces, so memory does not grow with their size. The
// package is written under a temporary name beside the output and renamed into place once whole;
// on any failure nothing is left. Raises a Failure that says what is wrong: a link or other item
// a package cannot hold, a name with control characters, an output inside the folder, a folder
// lint finds broken (unless `force`), a certificate that cannot be used, a time-stamp authority
// that fails.
PackReport packFolder(const PackRequest& request);

// Makes a signing certificate and its key (signature/SigningIdentity.h) and writes them, protected
// by `password`, to the new file `output` (mode 0600: it holds a private key), through a temporary
// name beside it. Raises a Failure when `output` exists already (a key is never overwritten) or
// the subject cannot be read. Returns the certificate's subject and end, as a signing identity.
struct MadeCertificate {
    std::string signer;
    std::string notAfter;
    int keyBits = 0;
};
MadeCertificate writeSigningCertificate(const CertificateRequest& request, const std::string& password,
                                        const std::filesystem::path& output);

}  // namespace plugwell
