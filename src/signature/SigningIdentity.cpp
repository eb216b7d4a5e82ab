#include "signature/SigningIdentity.h"

#include <openssl/err.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include "platform/Failure.h"
#include "platform/File.h"
#include "platform/SystemError.h"
#include "platform/Text.h"
#include "signature/detail/Encodings.h"
#include "signature/detail/SecurityLibraries.h"

namespace fs = std::filesystem;

namespace plugwell {

using signature::Bio;
using signature::Cert;
using signature::Deleter;
using signature::Key;
using signature::MdCtx;

struct SigningIdentity::Keys {
    Key key;
    Cert certificate;
};

namespace {

using Pkcs12 = std::unique_ptr<PKCS12, Deleter<PKCS12, PKCS12_free>>;
using Name = std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>>;
using Extension = std::unique_ptr<X509_EXTENSION, Deleter<X509_EXTENSION, X509_EXTENSION_free>>;
using KeyContext = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;

// The largest PKCS#12 file read: a key and a handful of certificates take a few kilobytes.
constexpr std::size_t kPkcs12Limit = 1u << 20;

void freeCertificates(STACK_OF(X509) * certificates) {
    sk_X509_pop_free(certificates, X509_free);
}

std::string openSslText() {
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return {};
    char text[256];
    ERR_error_string_n(code, text, sizeof text);
    return text;
}

std::string readWhole(const fs::path& file) {
    std::error_code error;
    File input = File::openToRead(file, AtLink::Follow, error);
    if (error)
        throwSystemError("The certificate file cannot be opened", file, error);
    const std::optional<FileInfo> info = input.info(error);
    if (error)
        throwSystemError("The certificate file cannot be read", file, error);
    if (!info->isFile())
        throw Failure(Cause::Refused, "\"" + file.string() + "\" is not a file");
    std::string content;
    if (!input.readUpTo(content, kPkcs12Limit, info->size, error))
        throwSystemError("The certificate file cannot be read", file, error);
    if (content.size() > kPkcs12Limit)
        throw Failure(Cause::Refused, "\"" + file.string() + "\" is too large to be a PKCS#12 file");
    return content;
}

std::string nameText(const X509_NAME* name) {
    const int at = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (at >= 0) {
        const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, at));
        unsigned char* utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, value);
        if (length >= 0) {
            std::string text(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
            OPENSSL_free(utf8);
            return text;
        }
    }
    Bio out(BIO_new(BIO_s_mem()));
    X509_NAME_print_ex(out.get(), name, 0, XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB);
    char* data = nullptr;
    const long length = BIO_get_mem_data(out.get(), &data);
    return std::string(data, static_cast<std::size_t>(length));
}

// "Jane Doe" names only the common name; "/C=US/CN=Jane Doe" and "CN=Jane Doe, C=US" name each
// attribute, in that order.
Name parseSubject(const std::string& subject) {
    Name name(X509_NAME_new());
    const std::string text = trim(subject);
    if (text.empty())
        throw Failure(Cause::Refused, "The subject is empty");
    std::vector<std::string> parts;
    if (text.find('=') == std::string::npos) {
        parts.push_back("CN=" + text);
    } else {
        const char separator = text.front() == '/' ? '/' : ',';
        std::string part;
        for (const char c : text.front() == '/' ? text.substr(1) : text) {
            if (c == separator) {
                parts.push_back(trim(part));
                part.clear();
            } else {
                part += c;
            }
        }
        parts.push_back(trim(part));
    }
    for (const std::string& part : parts) {
        const std::size_t equals = part.find('=');
        if (equals == std::string::npos || equals == 0 || equals + 1 == part.size())
            throw Failure(Cause::Refused, "The subject part \"" + part + "\" is not of the form NAME=VALUE");
        const std::string field = trim(part.substr(0, equals));
        const std::string value = trim(part.substr(equals + 1));
        if (X509_NAME_add_entry_by_txt(name.get(), field.c_str(), MBSTRING_UTF8,
                                       reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1,
                                       0) != 1) {
            ERR_clear_error();
            throw Failure(Cause::Refused, "The subject names an unknown attribute \"" + field +
                                              "\" (use C, ST, L, O, OU, CN or emailAddress)");
        }
    }
    return name;
}

}  // namespace

void SigningIdentity::KeysDeleter::operator()(Keys* keys) const {
    delete keys;
}

SigningIdentity::SigningIdentity(std::unique_ptr<Keys, KeysDeleter> keys) : m_keys(std::move(keys)) {}
SigningIdentity::SigningIdentity(SigningIdentity&&) noexcept = default;
SigningIdentity& SigningIdentity::operator=(SigningIdentity&&) noexcept = default;
SigningIdentity::~SigningIdentity() = default;

SigningIdentity SigningIdentity::load(const fs::path& file, const std::string& password) {
    const std::string content = readWhole(file);
    const std::string name = "\"" + file.string() + "\"";
    const unsigned char* cursor = reinterpret_cast<const unsigned char*>(content.data());
    Pkcs12 bundle(d2i_PKCS12(nullptr, &cursor, static_cast<long>(content.size())));
    if (!bundle)
        throw Failure(Cause::Refused, name + " is not a PKCS#12 file", openSslText());
    // An empty password may have been written as none at all, which PKCS#12 tells apart; a file
    // without a MAC (unprotected) has none to check.
    const char* secret = password.c_str();
    if (PKCS12_mac_present(bundle.get()) &&
        PKCS12_verify_mac(bundle.get(), secret, static_cast<int>(password.size())) != 1) {
        if (!password.empty() || PKCS12_verify_mac(bundle.get(), nullptr, 0) != 1)
            throw Failure(Cause::Refused, "The password does not open " + name, openSslText());
        secret = nullptr;
    }
    EVP_PKEY* key = nullptr;
    X509* certificate = nullptr;
    STACK_OF(X509)* others = nullptr;
    if (PKCS12_parse(bundle.get(), secret, &key, &certificate, &others) != 1)
        throw Failure(Cause::Refused, name + " cannot be read with this password", openSslText());
    std::unique_ptr<Keys, KeysDeleter> keys(new Keys());
    keys->key.reset(key);
    keys->certificate.reset(certificate);
    std::unique_ptr<STACK_OF(X509), Deleter<STACK_OF(X509), freeCertificates>> extra(others);
    if (!keys->key)
        throw Failure(Cause::Refused, name + " holds no private key: export the certificate with its key");
    if (!keys->certificate)
        throw Failure(Cause::Refused, name + " holds no certificate");
    if (EVP_PKEY_get_base_id(keys->key.get()) != EVP_PKEY_RSA)
        throw Failure(Cause::Refused,
                      "The key in " + name + " is not an RSA key, which package signatures need");
    if (X509_check_private_key(keys->certificate.get(), keys->key.get()) != 1)
        throw Failure(Cause::Refused, "The key in " + name + " does not belong to its certificate",
                      openSslText());

    SigningIdentity identity(std::move(keys));
    X509* cert = identity.m_keys->certificate.get();
    identity.m_signer = nameText(X509_get_subject_name(cert));
    identity.m_notAfter = signature::isoTime(X509_get0_notAfter(cert));
    identity.m_notAfterTime = signature::epochSeconds(X509_get0_notAfter(cert)).value_or(0);
    identity.m_notBeforeTime = signature::epochSeconds(X509_get0_notBefore(cert)).value_or(0);
    identity.m_keyBits = EVP_PKEY_get_bits(identity.m_keys->key.get());
    const int length = i2d_X509(cert, nullptr);
    identity.m_certificate.resize(static_cast<std::size_t>(length));
    unsigned char* out = identity.m_certificate.data();
    i2d_X509(cert, &out);
    return identity;
}

std::vector<unsigned char> SigningIdentity::sign(std::string_view data, SignatureMethod method) const {
    MdCtx context(EVP_MD_CTX_new());
    const EVP_MD* md = method == SignatureMethod::RsaSha1 ? EVP_sha1() : EVP_sha256();
    std::size_t length = 0;
    if (!context || EVP_DigestSignInit(context.get(), nullptr, md, nullptr, m_keys->key.get()) != 1 ||
        EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(data.data()),
                       data.size()) != 1)
        throw Failure(Cause::Internal, "The signature cannot be made", openSslText());
    std::vector<unsigned char> value(length);
    if (EVP_DigestSign(context.get(), value.data(), &length,
                       reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1)
        throw Failure(Cause::Internal, "The signature cannot be made", openSslText());
    value.resize(length);
    return value;
}

std::vector<unsigned char> makeSigningCertificate(const CertificateRequest& request,
                                                  const std::string& password) {
    if (request.days < 1)
        throw Failure(Cause::Refused, "The certificate must be valid for at least one day");
    if (request.keyBits < 2048)
        throw Failure(Cause::Refused, "The key must have at least 2048 bits");
    Name subject = parseSubject(request.subject);

    KeyContext keyContext(EVP_PKEY_CTX_new_id(EVP_PKEY_RSA, nullptr));
    EVP_PKEY* made = nullptr;
    if (!keyContext || EVP_PKEY_keygen_init(keyContext.get()) != 1 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(keyContext.get(), request.keyBits) != 1 ||
        EVP_PKEY_keygen(keyContext.get(), &made) != 1)
        throw Failure(Cause::Internal, "The key cannot be made", openSslText());
    Key key(made);

    Cert certificate(X509_new());
    X509* cert = certificate.get();
    X509_set_version(cert, X509_VERSION_3);
    // A random positive serial number, as issuers make them.
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    serial[0] &= 0x7F;
    serial[0] |= 0x40;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
    BN_free(number);
    X509_gmtime_adj(X509_getm_notBefore(cert), 0);
    X509_time_adj_ex(X509_getm_notAfter(cert), request.days, 0, nullptr);
    X509_set_subject_name(cert, subject.get());
    X509_set_issuer_name(cert, subject.get());
    X509_set_pubkey(cert, key.get());
    // The one extension the real signing certificates carry, not critical.
    Extension usage(X509V3_EXT_conf_nid(nullptr, nullptr, NID_ext_key_usage, "codeSigning"));
    if (!usage || X509_add_ext(cert, usage.get(), -1) != 1 || X509_sign(cert, key.get(), EVP_sha256()) == 0)
        throw Failure(Cause::Internal, "The certificate cannot be made", openSslText());

    const std::string friendly = nameText(subject.get());
    Pkcs12 bundle(PKCS12_create(password.c_str(), friendly.c_str(), key.get(), cert, nullptr, 0, 0, 0, 0, 0));
    if (!bundle)
        throw Failure(Cause::Internal, "The PKCS#12 file cannot be made", openSslText());
    const int length = i2d_PKCS12(bundle.get(), nullptr);
    std::vector<unsigned char> bytes(static_cast<std::size_t>(length));
    unsigned char* out = bytes.data();
    i2d_PKCS12(bundle.get(), &out);
    return bytes;
}

}  // namespace plugwell
