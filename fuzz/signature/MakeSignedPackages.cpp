// Writes signed packages made here and now, for the signature fuzzer: FOLDER/packages/*.zxp and
// their signature files as seeds, FOLDER/seeds/*.xml. One is signed with a certificate that is
// current, one with a certificate that has expired; a third seed is the expired package's signature
// file with its certificate re-dated to now and not signed again, which must never read as valid.
// Signing needs the xmlsec1 tool; without it nothing is made and the fuzzer takes the real-world
// packages alone.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "SigningKit.h"
#include "ZipWriter.h"

namespace fs = std::filesystem;
using plugwell::test::SigningKit;
using plugwell::test::writeFile;

namespace plugwell::test {

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace plugwell::test

namespace {

void makePackage(const fs::path& out, const fs::path& work, const std::string& name, int fromDays,
                 int toDays) {
    const fs::path folder = work / name;
    writeFile(folder / "mimetype", "application/vnd.adobe.air-ucf-package+zip");
    writeFile(folder / "CSXS" / "manifest.xml",
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ExtensionManifest Version=\"7.0\" "
              "ExtensionBundleId=\"com.example." +
                  name +
                  "\" ExtensionBundleVersion=\"1.0.0\">\n<ExecutionEnvironment><HostList><Host "
                  "Name=\"PHXS\" Version=\"[20.0,99.9]\"/></HostList></ExecutionEnvironment>\n"
                  "</ExtensionManifest>\n");
    writeFile(folder / "index.html",
              "<!DOCTYPE html><html><body><script src=\"js/main.js\"></script></body></html>\n");
    writeFile(folder / "js" / "main.js", "console.log('panel');\n");
    writeFile(folder / "css" / "panel style.css", "body { margin: 0; }\n");
    SigningKit(work, "Example " + name, fromDays, toDays).sign(folder);

    plugwell::test::ZipWriter zip;
    zip.addStored("mimetype", plugwell::test::readFile(folder / "mimetype"));
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string relative = entry.path().lexically_relative(folder).generic_string();
        if (entry.is_regular_file() && relative != "mimetype") {
            zip.addDeflated(relative, plugwell::test::readFile(entry.path()));
        }
    }
    zip.write(out / "packages" / (name + ".zxp"));
    fs::copy_file(folder / "META-INF" / "signatures.xml", out / "seeds" / (name + ".xml"),
                  fs::copy_options::overwrite_existing);
}

// The signature file with the certificate in it valid from a day ago for ten years, its own
// signature left as it was; empty when it holds no certificate OpenSSL reads.
std::string redated(std::string document) {
    const std::string open = "<X509Certificate>";
    const std::size_t start = document.find(open);
    const std::size_t end = document.find("</X509Certificate>");
    if (start == std::string::npos || end == std::string::npos || end < start) {
        return {};
    }
    std::string text = document.substr(start + open.size(), end - start - open.size());
    std::erase_if(text, [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; });
    std::vector<unsigned char> der(text.size());
    const int decoded = EVP_DecodeBlock(der.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                        static_cast<int>(text.size()));
    if (decoded <= 0) {
        return {};
    }
    der.resize(static_cast<std::size_t>(decoded) -
               static_cast<std::size_t>(std::count(text.begin(), text.end(), '=')));
    const unsigned char* cursor = der.data();
    std::unique_ptr<X509, decltype(&X509_free)> cert(
        d2i_X509(nullptr, &cursor, static_cast<long>(der.size())), X509_free);
    if (!cert) {
        return {};
    }
    const std::time_t now = std::time(nullptr);
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> from(ASN1_TIME_adj(nullptr, now, -1, 0),
                                                               ASN1_TIME_free);
    std::unique_ptr<ASN1_TIME, decltype(&ASN1_TIME_free)> to(ASN1_TIME_adj(nullptr, now, 3650, 0),
                                                             ASN1_TIME_free);
    X509_set1_notBefore(cert.get(), from.get());
    X509_set1_notAfter(cert.get(), to.get());
    // OpenSSL keeps the encoding it read; this makes it encode the changed part again.
    i2d_re_X509_tbs(cert.get(), nullptr);
    unsigned char* encoded = nullptr;
    const int length = i2d_X509(cert.get(), &encoded);
    if (length <= 0) {
        return {};
    }
    std::string base64(4 * ((static_cast<std::size_t>(length) + 2) / 3) + 1, '\0');
    base64.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), encoded, length)));
    OPENSSL_free(encoded);
    return document.replace(start + open.size(), end - start - open.size(), base64);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_signature_seeds FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    fs::create_directories(out / "packages");
    fs::create_directories(out / "seeds");
    if (!SigningKit::toolAvailable()) {
        std::fprintf(stderr, "fuzz_signature_seeds: no xmlsec1 tool, no packages made\n");
        return 0;
    }
    const fs::path work = out / "work";
    fs::create_directories(work);
    makePackage(out, work, "current", -1, 3650);
    makePackage(out, work, "expired", -3650, -1);
    const std::string redatedFile = redated(plugwell::test::readFile(out / "seeds" / "expired.xml"));
    if (redatedFile.empty()) {
        std::fprintf(stderr, "fuzz_signature_seeds: the expired certificate could not be re-dated\n");
        return 1;
    }
    writeFile(out / "seeds" / "expired-redated-certificate.xml", redatedFile);
    fs::remove_all(work);
    return 0;
}
