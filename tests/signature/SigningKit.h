#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

using X509 = struct x509_st;
using EVP_PKEY = struct evp_pkey_st;

namespace plugwell::test {

// A key and a self-signed certificate made at test time, and packages signed with them by the
// xmlsec1 tool the way the vendor's signing tool lays them out.
class SigningKit {
public:
    // Validity in days relative to now; negative values lie in the past.
    SigningKit(const std::filesystem::path& folder, const std::string& commonName, int fromDays, int toDays);
    // A certificate issued by `issuer` (an authority that may issue others when `authority`), valid
    // for years around now.
    SigningKit(const std::filesystem::path& folder, const std::string& commonName, const SigningKit& issuer,
               bool authority);

    // The certificate, DER-encoded, and in PEM form.
    std::vector<unsigned char> certificate() const;
    std::string certificatePem() const;

    static bool toolAvailable();

    // Writes META-INF/signatures.xml into the package folder covering every file in it, or exactly
    // `references` (URI → file whose digest it carries) when given.
    void sign(const std::filesystem::path& package,
              const std::map<std::string, std::filesystem::path>& references = {}) const;

private:
    std::filesystem::path m_key;
    std::filesystem::path m_cert;
};

// A time-stamp authority made at test time: its own root and a time-stamping certificate the root
// issued, both valid for years around now.
class TimestampAuthority {
public:
    explicit TimestampAuthority(const std::string& commonName);

    // The root certificate in PEM form.
    std::string rootPem() const;
    // Adds to the package's META-INF/signatures.xml an RFC 3161 token over its signature value,
    // dated `atDays` relative to now, carried the way the vendor's tool carries it.
    void stamp(const std::filesystem::path& package, int atDays) const;

private:
    std::shared_ptr<EVP_PKEY> m_rootKey;
    std::shared_ptr<X509> m_root;
    std::shared_ptr<EVP_PKEY> m_key;
    std::shared_ptr<X509> m_cert;
};

// The certificates a signed package carries in its KeyInfo, DER-encoded, in order; and the same
// replaced by `certificates`. KeyInfo lies outside what the signature covers.
std::vector<std::vector<unsigned char>> carriedCertificates(const std::filesystem::path& package);
void carryCertificates(const std::filesystem::path& package,
                       const std::vector<std::vector<unsigned char>>& certificates);
// `certificate` with the year of its notAfter (a UTCTime) set to `year` (two digits) and its
// signature left as it was.
std::vector<unsigned char> redated(std::vector<unsigned char> certificate, const std::string& year);

void writeFile(const std::filesystem::path& file, const std::string& content);
// Defined with the shared test helpers (Sandbox.h).
std::string readFile(const std::filesystem::path& file);

}  // namespace plugwell::test
