#pragma once

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// How the package signature's SignedInfo is signed. Every real signed package uses RSA-SHA1 (over
// SHA-256 file digests), the one hosts are known to accept; RSA-SHA256 is offered for whoever
// knows their hosts take it.
enum class SignatureMethod { RsaSha1, RsaSha256 };

// A code-signing certificate and its private key, read from a PKCS#12 file.
class SigningIdentity {
public:
    // Reads `file` with `password`. Raises a Failure (Refused) that says what is wrong when the
    // password does not open it, when it holds no private key or no certificate, when the key is
    // not an RSA key or is not the certificate's, and (NotFound, FileSystem) when it cannot be read.
    static SigningIdentity load(const std::filesystem::path& file, const std::string& password);

    SigningIdentity(SigningIdentity&&) noexcept;
    SigningIdentity& operator=(SigningIdentity&&) noexcept;
    ~SigningIdentity();

    // The certificate's subject common name (the whole subject when it has none).
    const std::string& signer() const { return m_signer; }
    // ISO 8601 UTC, e.g. "2031-05-14T19:33:01Z".
    const std::string& notAfter() const { return m_notAfter; }
    bool expiredAt(std::time_t when) const { return when > m_notAfterTime; }
    bool notYetValidAt(std::time_t when) const { return when < m_notBeforeTime; }
    int keyBits() const { return m_keyBits; }
    const std::vector<unsigned char>& certificate() const { return m_certificate; }  // DER

    // The PKCS#1 v1.5 signature of `data` (deterministic: the same data gives the same bytes).
    std::vector<unsigned char> sign(std::string_view data, SignatureMethod method) const;

    // OpenSSL's key and certificate, opaque here. Whoever made them frees them: in the programs
    // the signature module, so the deleter is named here and defined on each side.
    struct Keys;
    struct KeysDeleter {
        void operator()(Keys* keys) const;
    };

private:
    explicit SigningIdentity(std::unique_ptr<Keys, KeysDeleter> keys);

    std::unique_ptr<Keys, KeysDeleter> m_keys;
    std::string m_signer;
    std::string m_notAfter;
    std::time_t m_notBeforeTime = 0;
    std::time_t m_notAfterTime = 0;
    int m_keyBits = 0;
    std::vector<unsigned char> m_certificate;
};

// What `cert new` makes: a self-signed code-signing certificate shaped like those of the real
// signed packages (X.509 v3 whose only extension is the extended key usage "code signing"; an
// RSA key; signed with SHA-256), valid from now for `days` days, with its key in a PKCS#12 file
// that `password` protects.
struct CertificateRequest {
    std::string subject;  // "Jane Doe", or "/C=US/O=Tone Works/CN=Jane Doe", or "CN=Jane Doe, O=Tone Works"
    int days = 1825;
    int keyBits = 2048;
};

// The PKCS#12 file's bytes. Raises a Failure (Refused) when the subject cannot be read.
std::vector<unsigned char> makeSigningCertificate(const CertificateRequest& request,
                                                  const std::string& password);

}  // namespace plugwell
