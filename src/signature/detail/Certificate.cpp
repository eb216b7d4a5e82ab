#include "signature/detail/Certificate.h"

#include <map>
#include <mutex>

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include "signature/detail/Encodings.h"

namespace plugwell::signature {
namespace {

// The common name when there is one, the whole name otherwise; control characters become '?'.
std::string nameText(const X509_NAME* name) {
    std::string result;
    const int index = X509_NAME_get_index_by_NID(name, NID_commonName, -1);
    if (index >= 0) {
        unsigned char* utf8 = nullptr;
        const int length =
            ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index)));
        if (length >= 0)
            result.assign(reinterpret_cast<char*>(utf8), static_cast<std::size_t>(length));
        OPENSSL_free(utf8);
    }
    if (result.empty()) {
        Bio bio(BIO_new(BIO_s_mem()));
        X509_NAME_print_ex(bio.get(), name, 0, XN_FLAG_RFC2253 & ~ASN1_STRFLGS_ESC_MSB);
        char* data = nullptr;
        const long length = BIO_get_mem_data(bio.get(), &data);
        result.assign(data, static_cast<std::size_t>(length));
    }
    for (char& c : result)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    return result;
}

// From the certificate's own SubjectPublicKeyInfo: encoding it again from the decoded key would go
// through OpenSSL's provider encoders, which cost more than the rest of the certificate's facts.
std::string keyDigestOf(X509* cert) {
    unsigned char* der = nullptr;
    const int length = i2d_X509_PUBKEY(X509_get_X509_PUBKEY(cert), &der);
    if (length <= 0)
        return {};
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int digestLength = 0;
    const bool hashed =
        EVP_Digest(der, static_cast<std::size_t>(length), digest, &digestLength, EVP_sha256(), nullptr) == 1;
    OPENSSL_free(der);
    if (!hashed)
        return {};
    static constexpr char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < digestLength; ++i) {
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 0xf];
    }
    return text;
}

}  // namespace

std::shared_ptr<const CertificateFacts> certificateFacts(const std::vector<unsigned char>& der) {
    static std::mutex mutex;
    // Keyed by the bytes as text: GCC 12 warns falsely on ordering byte vectors.
    static std::map<std::string, std::shared_ptr<const CertificateFacts>> known;
    const std::string key(der.begin(), der.end());
    {
        const std::lock_guard lock(mutex);
        if (const auto it = known.find(key); it != known.end())
            return it->second;
    }
    const unsigned char* cursor = der.data();
    Cert cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    if (cursor != der.data() + der.size())
        cert.reset();
    std::shared_ptr<CertificateFacts> facts;
    if (cert) {
        facts = std::make_shared<CertificateFacts>();
        facts->signer = nameText(X509_get_subject_name(cert.get()));
        facts->issuer = nameText(X509_get_issuer_name(cert.get()));
        facts->selfSigned = X509_self_signed(cert.get(), 1) == 1;
        facts->notBefore = isoTime(X509_get0_notBefore(cert.get()));
        facts->notAfter = isoTime(X509_get0_notAfter(cert.get()));
        facts->notBeforeTime = epochSeconds(X509_get0_notBefore(cert.get()));
        facts->notAfterTime = epochSeconds(X509_get0_notAfter(cert.get()));
        facts->publicKey.reset(X509_get_pubkey(cert.get()));
        facts->keyDigest = facts->publicKey ? keyDigestOf(cert.get()) : std::string();
        facts->signedByItself =
            X509_NAME_cmp(X509_get_subject_name(cert.get()), X509_get_issuer_name(cert.get())) == 0 &&
            facts->publicKey && X509_verify(cert.get(), facts->publicKey.get()) == 1;
        facts->certificate = std::move(cert);
        ERR_clear_error();
    }
    const std::lock_guard lock(mutex);
    // A bound on what a folder of crafted certificates could make us keep.
    if (known.size() >= 256)
        known.clear();
    known.emplace(key, facts);
    return facts;
}

}  // namespace plugwell::signature
