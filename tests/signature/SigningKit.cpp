#include "SigningKit.h"

#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

namespace fs = std::filesystem;

namespace plugwell::test {
namespace {

std::string sha256Base64(const fs::path& file) {
    const std::string data = readFile(file);
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    std::string out(4 * ((length + 2) / 3) + 1, '\0');
    out.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), digest, static_cast<int>(length))));
    return out;
}

std::string shellWord(const fs::path& path) {
    std::string out = "'";
    for (char c : path.string())
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

}  // namespace

void writeFile(const fs::path& file, const std::string& content) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
}


SigningKit::SigningKit(const fs::path& folder, const std::string& commonName, int fromDays, int toDays)
    : m_key(folder / "key.pem"), m_cert(folder / "cert.pem") {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(fromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(toDays) * 86400);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509_sign(cert.get(), key.get(), EVP_sha256());
    std::unique_ptr<FILE, decltype(&fclose)> keyFile(fopen(m_key.c_str(), "w"), fclose);
    PEM_write_PrivateKey(keyFile.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::unique_ptr<FILE, decltype(&fclose)> certFile(fopen(m_cert.c_str(), "w"), fclose);
    PEM_write_X509(certFile.get(), cert.get());
}

bool SigningKit::toolAvailable() {
    return std::system("xmlsec1 --version >/dev/null 2>&1") == 0;
}

void SigningKit::sign(const fs::path& package, const std::map<std::string, fs::path>& references) const {
    std::map<std::string, fs::path> covered = references;
    if (covered.empty()) {
        for (const auto& entry : fs::recursive_directory_iterator(package))
            if (entry.is_regular_file())
                covered[entry.path().lexically_relative(package).generic_string()] = entry.path();
    }
    std::string manifest;
    for (const auto& [uri, file] : covered)
        manifest += "<Reference URI=\"" + uri +
                    "\"><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>" +
                    sha256Base64(file) + "</DigestValue></Reference>";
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
    const std::string command = "xmlsec1 --sign --ignore-manifests --privkey-pem " +
                                shellWord(m_key.string() + "," + m_cert.string()) + " --output " +
                                shellWord(package / "META-INF" / "signatures.xml") + " " +
                                shellWord(templateFile) + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("xmlsec1 could not sign " + package.string());
}

}  // namespace plugwell::test
