#include "signature/PackageSignature.h"

#include <openssl/evp.h>

#include "signature/detail/Encodings.h"

namespace plugwell {
namespace {

constexpr const char* kDsigNamespace = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

std::string base64(const std::vector<unsigned char>& data) {
    return signature::encodeBase64Line(data);
}

// Base64 in lines of 64 characters, as the real packages carry values: no break after the last.
std::string wrapped(const std::vector<unsigned char>& data) {
    const std::string line = base64(data);
    std::string out;
    for (std::size_t at = 0; at < line.size(); at += 64) {
        if (at > 0)
            out += '\n';
        out += line.substr(at, 64);
    }
    return out;
}

std::vector<unsigned char> sha256(const std::string& data) {
    std::vector<unsigned char> digest(32);
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr);
    return digest;
}

// A path as a reference URI: every byte but the unreserved ones and '/' percent-encoded (the
// real packages write '@' as %40), so the attribute needs no XML escape and reads back as the
// path byte for byte.
std::string uriOf(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (const char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 15];
        }
    }
    return out;
}

// An element with no content, as written (`<X a="b"/>`) and as inclusive C14N gives it
// (`<X a="b"></X>`).
struct Piece {
    std::string written;
    std::string canonical;
    void empty(const std::string& element, const std::string& attributes) {
        written += "<" + element + " " + attributes + "/>";
        canonical += "<" + element + " " + attributes + "></" + element + ">";
    }
    void text(const std::string& both) {
        written += both;
        canonical += both;
    }
};

}  // namespace

std::string stampedSignatureValue(const std::vector<unsigned char>& signatureValue) {
    return std::string("<SignatureValue xmlns=\"") + kDsigNamespace + "\" Id=\"PackageSignatureValue\">" +
           base64(signatureValue) + "</SignatureValue>";
}

std::string packageSignature(const std::vector<SignedFile>& files, const SigningIdentity& identity,
                             SignatureMethod method, const TimestampSource& timestamp) {
    const std::string digestMethod = std::string("Algorithm=\"") + kSha256 + "\"";

    // The Manifest: its canonical form (the default namespace comes down from Signature) is what
    // SignedInfo's reference digests.
    Piece manifest;
    manifest.written = "<Manifest Id=\"PackageContents\">\n";
    manifest.canonical = std::string("<Manifest xmlns=\"") + kDsigNamespace + "\" Id=\"PackageContents\">\n";
    for (const SignedFile& file : files) {
        manifest.text("<Reference URI=\"" + uriOf(file.path) + "\">");
        manifest.empty("DigestMethod", digestMethod);
        manifest.text("<DigestValue>" + base64({file.sha256.begin(), file.sha256.end()}) +
                      "</DigestValue></Reference>");
    }
    manifest.text("</Manifest>");

    Piece signedInfo;
    signedInfo.written = "<SignedInfo>\n";
    signedInfo.canonical = std::string("<SignedInfo xmlns=\"") + kDsigNamespace + "\">\n";
    signedInfo.empty("CanonicalizationMethod", std::string("Algorithm=\"") + kC14n + "\"");
    signedInfo.text("\n");
    signedInfo.empty("SignatureMethod",
                     method == SignatureMethod::RsaSha1
                         ? "Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\""
                         : "Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"");
    signedInfo.text(std::string("\n<Reference Type=\"") + kDsigNamespace +
                    "Manifest\" URI=\"#PackageContents\">\n<Transforms>\n");
    signedInfo.empty("Transform", std::string("Algorithm=\"") + kC14n + "\"");
    signedInfo.text("\n</Transforms>\n");
    signedInfo.empty("DigestMethod", digestMethod);
    signedInfo.text("\n<DigestValue>" + base64(sha256(manifest.canonical)) +
                    "</DigestValue>\n</Reference>\n");
    signedInfo.text("</SignedInfo>");

    const std::vector<unsigned char> value = identity.sign(signedInfo.canonical, method);

    std::string document =
        std::string("<signatures>\n<Signature xmlns=\"") + kDsigNamespace + "\" Id=\"PackageSignature\">\n";
    document += signedInfo.written + "\n";
    document += "<SignatureValue Id=\"PackageSignatureValue\">" + wrapped(value) + "</SignatureValue>\n\n";
    document += "<KeyInfo>\n<X509Data>\n<X509Certificate>" + wrapped(identity.certificate()) +
                "\n</X509Certificate>\n</X509Data>\n</KeyInfo>\n";
    document += "<Object>\n" + manifest.written + "\n</Object>\n";
    if (timestamp) {
        const std::vector<unsigned char> token = timestamp(stampedSignatureValue(value));
        document +=
            "<Object xmlns:xades=\"http://uri.etsi.org/01903/v1.1.1#\" >\n"
            "<xades:QualifyingProperties>\n"
            "<xades:UnsignedProperties>\n"
            "<xades:UnsignedSignatureProperties>\n"
            "<xades:SignatureTimeStamp>\n"
            "<xades:HashDataInfo uri=\"SignatureValue\">\n"
            "<Transforms>\n";
        document += std::string("<Transform Algorithm=\"") + kC14n + "\"/>\n";
        document +=
            "</Transforms>\n"
            "</xades:HashDataInfo>\n"
            "<xades:EncapsulatedTimeStamp>\n" +
            wrapped(token) +
            "\n</xades:EncapsulatedTimeStamp>\n"
            "</xades:SignatureTimeStamp>\n"
            "</xades:UnsignedSignatureProperties>\n"
            "</xades:UnsignedProperties>\n"
            "</xades:QualifyingProperties>\n"
            "</Object>\n";
    }
    document += "</Signature>\n</signatures>";
    return document;
}

}  // namespace plugwell
