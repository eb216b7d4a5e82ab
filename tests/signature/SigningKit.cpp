/*
 * Test helpers that make RSA keys and X.509 certificates with OpenSSL, sign package folders
 * through the xmlsec1 command, and edit the resulting META-INF/signatures.xml. A SigningKit keeps
 * its key and certificate as key.pem and cert.pem in its own folder. A kit issued by another reads
 * those files, so an issuer must be constructed before anything it issues. After sign has produced
 * signatures.xml, other helpers change it in place: TimestampAuthority::stamp adds an RFC 3161
 * token, carryCertificates replaces the certificates in X509Data, and redated alters a
 * certificate's notAfter without re-signing it.
 */
#include "SigningKit.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fs = std::filesystem;

namespace plugwell::test {
namespace {

// Gives the SHA-256 of the whole file as base64, in the form written into each manifest
// DigestValue.
std::string sha256Base64(const fs::path& file) {
    const std::string data = readFile(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    // The buffer holds four characters per three digest bytes rounded up, plus the terminating NUL
    // that EVP_EncodeBlock writes. For 32 bytes that is 4*11+1 = 45, resized to the 44 characters
    // returned.
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length))));
    return out;
}

// Wraps a path in single quotes for the shell and turns each embedded quote into '\''. For
// example, a'b becomes 'a'\''b'.
std::string shellWord(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Builds a certificate valid from 3000 days before now to 3000 days after. With no issuer it is
// self-signed, taking its own name as issuer name and signing with its own key. Authorities get
// CA:TRUE and certificate-signing usage. Other certificates get digitalSignature plus the given
// extended key usage, which defaults to timeStamping for the stamping authority.
std::shared_ptr<X509> makeCertificate(const std::string& commonName, EVP_PKEY* key, X509* issuer,
                                      EVP_PKEY* issuerKey, bool authority, long serial,
                                      const char* usage = "critical,timeStamping") {
    std::shared_ptr<X509> cert(X509_new(), X509_free);
    // The version field is zero-based, so 2 makes an X.509 v3 certificate, which extensions
    // require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3000L * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3000L * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name);
    X509_set_pubkey(cert.get(), key);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The context names the issuer, falling back to the certificate itself, so extensions that
    // refer to the issuer are built from the right certificate.
    X509V3_set_ctx(&context, issuer ? issuer : cert.get(), cert.get(), nullptr, nullptr, 0);
    const char* const extensions[][2] = {
        {"basicConstraints", authority ? "critical,CA:TRUE" : "critical,CA:FALSE"},
        {"keyUsage", authority ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature"},
        {"extendedKeyUsage", authority ? nullptr : usage},
    };
    // A null value skips the extension, so authorities carry no extendedKeyUsage.
    for (const auto& [extensionName, value] : extensions) {
        if (value == nullptr)
            continue;
        X509_EXTENSION* extension = X509V3_EXT_conf(nullptr, &context, extensionName, value);
        X509_add_ext(cert.get(), extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

// EVP_DecodeBlock does not skip whitespace inside its input, so newlines, carriage returns, spaces
// and tabs are removed first.
std::vector<unsigned char> decodeBase64(std::string text) {
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    std::vector<unsigned char> out(text.size());
    const int length = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                       static_cast<int>(text.size()));
    // EVP_DecodeBlock always yields three bytes per four characters, padding included, so one byte
    // is dropped per '='. For example, "TWE=" decodes to 3 bytes and is cut to 2.
    const auto padding = static_cast<std::size_t>(std::count(text.begin(), text.end(), '='));
    out.resize(static_cast<std::size_t>(std::max(length, 0)) - padding);
    return out;
}

// The same sizing as in sha256Base64. The output has no line breaks, so it can be placed between
// XML tags as it is.
std::string encodeBase64(const std::vector<unsigned char>& data) {
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                                        data.data(), static_cast<int>(data.size()))));
    return out;
}

// Clock callback for the time-stamp responder. It reports the seconds held at data, with no
// fraction, and returns 1 to signal success.
int stampTime(TS_RESP_CTX* /*context*/, void* data, long* seconds, long* microseconds) {
    *seconds = *static_cast<const long*>(data);
    *microseconds = 0;
    return 1;
}

}  // namespace

// Makes two 2048-bit keys: a self-signed root with " Root" added to the name, and a timeStamping
// certificate issued by that root.
TimestampAuthority::TimestampAuthority(const std::string& commonName)
    : m_rootKey(EVP_RSA_gen(2048), EVP_PKEY_free), m_key(EVP_RSA_gen(2048), EVP_PKEY_free) {
    m_root = makeCertificate(commonName + " Root", m_rootKey.get(), nullptr, nullptr, true, 1);
    m_cert = makeCertificate(commonName, m_key.get(), m_root.get(), m_rootKey.get(), false, 2);
}

// The PEM is written to a memory BIO and copied into the string before the BIO is freed.
std::string TimestampAuthority::rootPem() const {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    PEM_write_bio_X509(bio.get(), m_root.get());
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    return {data, static_cast<std::size_t>(length)};
}

// Adds a time-stamp token, dated atDays from now, over the decoded SignatureValue bytes of an
// already signed package. The token goes in as an XAdES unsigned property.
void TimestampAuthority::stamp(const fs::path& package, int atDays) const {
    const fs::path file = package / "META-INF" / "signatures.xml";
    std::string document = readFile(file);
    // The value starts after the '>' that closes the SignatureValue start tag, which carries an Id
    // attribute, and ends at its end tag.
    const std::size_t open = document.find('>', document.find("<SignatureValue"));
    const std::size_t close = document.find("</SignatureValue>");
    if (open == std::string::npos || close == std::string::npos)
        throw std::runtime_error("no signature value in " + file.string());
    // The token's imprint is the SHA-256 of the decoded signature bytes, not of their base64 text.
    const std::vector<unsigned char> value = decodeBase64(document.substr(open + 1, close - open - 1));
    std::vector<unsigned char> digest(EVP_MAX_MD_SIZE);
    unsigned int digestLength = 0;
    EVP_Digest(value.data(), value.size(), digest.data(), &digestLength, EVP_sha256(), nullptr);

    std::unique_ptr<TS_REQ, decltype(&TS_REQ_free)> request(TS_REQ_new(), TS_REQ_free);
    TS_REQ_set_version(request.get(), 1);
    std::unique_ptr<TS_MSG_IMPRINT, decltype(&TS_MSG_IMPRINT_free)> imprint(TS_MSG_IMPRINT_new(),
                                                                            TS_MSG_IMPRINT_free);
    std::unique_ptr<X509_ALGOR, decltype(&X509_ALGOR_free)> algorithm(X509_ALGOR_new(), X509_ALGOR_free);
    X509_ALGOR_set0(algorithm.get(), OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint.get(), algorithm.get());
    TS_MSG_IMPRINT_set_msg(imprint.get(), digest.data(), static_cast<int>(digestLength));
    TS_REQ_set_msg_imprint(request.get(), imprint.get());
    // Asks for the signer's certificate to be included in the response, so the token names its own
    // authority.
    TS_REQ_set_cert_req(request.get(), 1);
    std::unique_ptr<BIO, decltype(&BIO_free)> requestBytes(BIO_new(BIO_s_mem()), BIO_free);
    i2d_TS_REQ_bio(requestBytes.get(), request.get());

    // The stamp time is now plus atDays whole days. For example, -100 puts it 8,640,000 seconds in
    // the past.
    long seconds = static_cast<long>(std::time(nullptr)) + static_cast<long>(atDays) * 86400;
    std::unique_ptr<TS_RESP_CTX, decltype(&TS_RESP_CTX_free)> context(TS_RESP_CTX_new(), TS_RESP_CTX_free);
    TS_RESP_CTX_set_signer_cert(context.get(), m_cert.get());
    TS_RESP_CTX_set_signer_key(context.get(), m_key.get());
    // sk_X509_free frees the stack only, so the root stays owned by m_root.
    const auto freeChain = [](STACK_OF(X509) * certificates) { sk_X509_free(certificates); };
    std::unique_ptr<STACK_OF(X509), decltype(freeChain)> chain(sk_X509_new_null(), freeChain);
    // The root is included with the response, so the token carries the whole chain up to its root.
    sk_X509_push(chain.get(), m_root.get());
    TS_RESP_CTX_set_certs(context.get(), chain.get());
    std::unique_ptr<ASN1_OBJECT, decltype(&ASN1_OBJECT_free)> policy(OBJ_txt2obj("1.2.3.4.1", 1),
                                                                     ASN1_OBJECT_free);
    TS_RESP_CTX_set_def_policy(context.get(), policy.get());
    TS_RESP_CTX_add_md(context.get(), EVP_sha256());
    // The responder takes its time from stampTime, reading seconds through this pointer. The local
    // must outlive TS_RESP_create_response.
    TS_RESP_CTX_set_time_cb(context.get(), stampTime, &seconds);
    std::unique_ptr<TS_RESP, decltype(&TS_RESP_free)> response(
        TS_RESP_create_response(context.get(), requestBytes.get()), TS_RESP_free);
    unsigned char* der = nullptr;
    // A response that failed to build, or that encodes to nothing, is treated as an error instead
    // of being embedded.
    const int derLength = response ? i2d_TS_RESP(response.get(), &der) : -1;
    if (derLength <= 0)
        throw std::runtime_error("the test authority could not make a time-stamp");
    const std::string token = encodeBase64(std::vector<unsigned char>(der, der + derLength));
    OPENSSL_free(der);

    const std::string carried =
        "<Object><xades:QualifyingProperties xmlns:xades=\"http://uri.etsi.org/01903/v1.3.2#\">"
        "<xades:UnsignedProperties><xades:UnsignedSignatureProperties><xades:SignatureTimeStamp>"
        "<xades:HashDataInfo uri=\"#PackageSignatureValue\"/><xades:EncapsulatedTimeStamp>" +
        token +
        "</xades:EncapsulatedTimeStamp></xades:SignatureTimeStamp></xades:UnsignedSignatureProperties>"
        "</xades:UnsignedProperties></xades:QualifyingProperties></Object>\n";
    // The Object is placed just before the last closing Signature tag, after the existing content.
    // Its HashDataInfo points at the PackageSignatureValue Id that the sign template gives the
    // value.
    document.insert(document.rfind("</Signature>"), carried);
    writeFile(file, document);
}

// Creates any missing parent folders and writes in binary, replacing whatever the file held.
void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}

// Makes a self-signed certificate with no extensions, valid from fromDays to toDays relative to
// now. For example, -800 and -30 give one that expired thirty days ago. The key and the
// certificate are written as PEM into folder, where issued kits and sign read them back.
SigningKit::SigningKit(const fs::path& folder, const std::string& commonName, int fromDays, int toDays)
    : m_key(folder / "key.pem"), m_cert(folder / "cert.pem") {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // The day offsets are widened to long before multiplying by 86400, so large spans do not
    // overflow int.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(toDays) * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    // Each FILE is closed when its pointer goes out of scope at the end of the constructor, so the
    // PEM files are complete before any other kit reads them.
    std::unique_ptr<FILE, decltype(&fclose)> keyFile(fopen(m_key.c_str(), "w"), fclose);
    PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<FILE, decltype(&fclose)> certFile(fopen(m_cert.c_str(), "w"), fclose);
    PEM_write_X509(certFile.get(), cert.get());
}

// Makes a certificate issued by another kit. The issuer's key and certificate are read back from
// that kit's PEM files, and the new certificate gets serial 2 and codeSigning usage.
SigningKit::SigningKit(const fs::path& folder, const std::string& commonName, const SigningKit& issuer,
                       bool authority)
    : m_key(folder / "key.pem"), m_cert(folder / "cert.pem") {
    std::shared_ptr<EVP_PKEY> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<FILE, decltype(&fclose)> issuerKeyFile(fopen(issuer.m_key.c_str(), "r"), fclose);
    std::shared_ptr<EVP_PKEY> issuerKey(PEM_read_PrivateKey(issuerKeyFile.get(), nullptr, nullptr, nullptr),
                                        EVP_PKEY_free);
    std::unique_ptr<FILE, decltype(&fclose)> issuerCertFile(fopen(issuer.m_cert.c_str(), "r"), fclose);
    std::shared_ptr<X509> issuerCert(PEM_read_X509(issuerCertFile.get(), nullptr, nullptr, nullptr),
                                     X509_free);
    // Missing or unreadable issuer files stop construction with the issuer's folder in the
    // message.
    if (!issuerKey || !issuerCert)
        throw std::runtime_error("cannot read the issuer made in " + issuer.m_key.parent_path().string());
    const std::shared_ptr<X509> cert = makeCertificate(commonName, key.get(), issuerCert.get(),
                                                       issuerKey.get(), authority, 2, "codeSigning");
    std::unique_ptr<FILE, decltype(&fclose)> keyFile(fopen(m_key.c_str(), "w"), fclose);
    PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<FILE, decltype(&fclose)> certFile(fopen(m_cert.c_str(), "w"), fclose);
    PEM_write_X509(certFile.get(), cert.get());
}

// Reads cert.pem each time and returns its DER encoding, the form that carryCertificates and
// redated work on.
std::vector<unsigned char> SigningKit::certificate() const {
    std::unique_ptr<FILE, decltype(&fclose)> file(fopen(m_cert.c_str(), "r"), fclose);
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr),
                                                     X509_free);
    unsigned char* der = nullptr;
    const int length = cert ? i2d_X509(cert.get(), &der) : -1;
    if (length <= 0)
        throw std::runtime_error("cannot read " + m_cert.string());
    std::vector<unsigned char> bytes(der, der + length);
    OPENSSL_free(der);
    return bytes;
}

std::string SigningKit::certificatePem() const {
    return readFile(m_cert);
}

// True only when running xmlsec1 --version exits with status 0. All output is discarded.
bool SigningKit::toolAvailable() {
    return std::system("xmlsec1 --version >/dev/null 2>&1") == 0;
}

// Writes META-INF/signatures.xml for the package. Each covered file becomes a manifest reference
// holding its precomputed SHA-256, and xmlsec1 signs the SignedInfo that digests that manifest.
void SigningKit::sign(const fs::path& package, const std::map<std::string, fs::path>& references) const {
    std::map<std::string, fs::path> covered = references;
    // With no explicit references, every regular file under the package is covered, by its path
    // relative to the package with forward slashes. That includes any signatures.xml already
    // there.
    if (covered.empty()) {
        for (const auto& entry : fs::recursive_directory_iterator(package))
            if (entry.is_regular_file())
                covered[entry.path().lexically_relative(package).generic_string()] = entry.path();
    }
    std::string manifest;
    // Iteration follows the map's order, so the references come out sorted by URI.
    for (const auto& [uri, file] : covered)
        manifest += "<Reference URI=\"" + uri +
                    "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>" +
                    sha256Base64(file) + "</DigestValue></Reference>";
    // The empty DigestValue, SignatureValue and X509Data are placeholders that xmlsec1 fills in.
    // The certificate given next to the key lands in X509Data, where carryCertificates finds it.
    const std::string document =
        "<signatures>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" "
        "Id=\"PackageSignature\">\n<SignedInfo>\n"
        "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>\n"
        "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>\n"
        "<Reference Type=\"http://www.w3.org/2000/09/xmldsig#Manifest\" URI=\"#PackageContents\">\n"
        "<Transforms><Transform "
        "Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/></Transforms>\n"
        "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue></DigestValue>\n"
        "</Reference>\n</SignedInfo>\n<SignatureValue Id=\"PackageSignatureValue\"></SignatureValue>\n"
        "<KeyInfo><X509Data/></KeyInfo>\n<Object>\n<Manifest Id=\"PackageContents\">\n" +
        manifest + "</Manifest>\n</Object>\n</Signature>\n</signatures>\n";
    const fs::path templateFile = m_key.parent_path() / "template.xml";
    writeFile(templateFile, document);
    fs::create_directories(package / "META-INF");
    // The manifest digests are already filled in, so xmlsec1 is told not to process the Manifest.
    // The key and the certificate go in one argument, separated by a comma. The template is
    // written beside the kit's key, so each signing with this kit overwrites it.
    const std::string command = "xmlsec1 --sign --ignore-manifests --privkey-pem " +
                                shellWord(m_key.string() + "," + m_cert.string()) + " --output " +
                                shellWord(package / "META-INF" / "signatures.xml") + " " +
                                shellWord(templateFile) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("xmlsec1 could not sign " + package.string());
}

// Returns the DER of each X509Certificate in signatures.xml, in document order.
std::vector<std::vector<unsigned char>> carriedCertificates(const fs::path& package) {
    const std::string document = readFile(package / "META-INF" / "signatures.xml");
    std::vector<std::vector<unsigned char>> found;
    const std::string open = "<X509Certificate>";
    // Each search resumes after the start tag just consumed, so each certificate is taken once.
    for (std::size_t at = document.find(open); at != std::string::npos; at = document.find(open, at)) {
        at += open.size();
        found.push_back(decodeBase64(document.substr(at, document.find("</X509Certificate>", at) - at)));
    }
    return found;
}

// Replaces everything between the X509Data start tag and its end tag with the given certificates,
// in the given order. An empty list leaves X509Data empty.
void carryCertificates(const fs::path& package, const std::vector<std::vector<unsigned char>>& certificates) {
    const fs::path file = package / "META-INF" / "signatures.xml";
    std::string document = readFile(file);
    const std::size_t open = document.find("<X509Data>");
    const std::size_t close = document.find("</X509Data>");
    if (open == std::string::npos || close == std::string::npos)
        throw std::runtime_error("no X509Data in " + file.string());
    std::string carried = "<X509Data>";
    for (const std::vector<unsigned char>& certificate : certificates)
        carried += "<X509Certificate>" + encodeBase64(certificate) + "</X509Certificate>";
    // The span ends just before the end tag, which therefore stays in place after the new content.
    document.replace(open, close - open, carried);
    writeFile(file, document);
}

// Overwrites the two year digits of a UTCTime notAfter inside the DER and leaves the issuer's
// signature as it was. For example, 250731193301Z with "30" becomes 300731193301Z. The size of the
// certificate does not change.
std::vector<unsigned char> redated(std::vector<unsigned char> certificate, const std::string& year) {
    const unsigned char* cursor = certificate.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        d2i_X509(nullptr, &cursor, static_cast<long>(certificate.size())), X509_free);
    const ASN1_TIME* notAfter = cert ? X509_get0_notAfter(cert.get()) : nullptr;
    if (!notAfter || ASN1_STRING_type(notAfter) != V_ASN1_UTCTIME || year.size() != 2)
        throw std::runtime_error("the certificate has no UTCTime notAfter to change");
    // The encoded field, tag and length included, so that notBefore cannot be taken for it.
    std::vector<unsigned char> field{V_ASN1_UTCTIME,
                                     static_cast<unsigned char>(ASN1_STRING_length(notAfter))};
    field.insert(field.end(), ASN1_STRING_get0_data(notAfter),
                 ASN1_STRING_get0_data(notAfter) + ASN1_STRING_length(notAfter));
    const auto at = std::search(certificate.begin(), certificate.end(), field.begin(), field.end());
    if (at == certificate.end())
        throw std::runtime_error("the notAfter field is not where it should be");
    // The two bytes skipped are the tag and the one-byte length, since a UTCTime's 13 characters
    // fit in a short length. The year digits come first in the content.
    std::copy(year.begin(), year.end(), at + 2);
    return certificate;
}

}  // namespace plugwell::test
