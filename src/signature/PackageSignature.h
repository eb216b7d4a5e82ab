#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "signature/SigningIdentity.h"

namespace plugwell {

// A file the package signature covers: its '/'-separated path in the package and its SHA-256.
struct SignedFile {
    std::string path;
    std::array<std::uint8_t, 32> sha256{};
};

// Takes the bytes a time-stamp is to be taken of and gives the DER of the authority's answer
// (an RFC 3161 TimeStampResp), or raises a Failure.
using TimestampSource = std::function<std::vector<unsigned char>(const std::string& stamped)>;

// META-INF/signatures.xml for the files, in exactly the form of the real signed packages: a
// Manifest of SHA-256 digests under an Object, a SignedInfo whose one reference is that Manifest
// (inclusive C14N), signed with `method`, the certificate in KeyInfo, and with `timestamp` (may be
// empty) an XAdES SignatureTimeStamp over the SignatureValue. The same files, identity and method
// give the same bytes; only a time-stamp adds what changes from one signing to the next.
std::string packageSignature(const std::vector<SignedFile>& files, const SigningIdentity& identity,
                             SignatureMethod method, const TimestampSource& timestamp);

// What a time-stamp over the signature is taken of: the SignatureValue element canonical, with
// its value on one line, as the real packages' signing tool stamps it.
std::string stampedSignatureValue(const std::vector<unsigned char>& signatureValue);

}  // namespace plugwell
