#include "signature/detail/TrustStore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "signature/TimestampRoots.h"
#include "signature/detail/SecurityLibraries.h"

namespace plugwell {
namespace fs = std::filesystem;
namespace {

std::mutex& rootsLock() {
    static std::mutex lock;
    return lock;
}

std::vector<signature::Cert>& addedRoots() {
    static std::vector<signature::Cert> roots;
    return roots;
}

}  // namespace

bool TimestampRoots::addForTests(const std::string& pem) {
    signature::Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    signature::Cert cert(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
    if (!cert)
        return false;
    const std::lock_guard<std::mutex> guard(rootsLock());
    addedRoots().push_back(std::move(cert));
    return true;
}

namespace signature {

namespace {

// The roots of the system's bundle file, parsed once per file name: parsing the whole bundle costs
// several times what the rest of checking a package does, and every time-stamp and chain check
// needs it. The name is OpenSSL's default, or what its environment variable names instead.
const std::vector<Cert>& bundleRoots() {
    static std::mutex lock;
    static std::map<std::string, std::vector<Cert>> parsed;
    const char* named = std::getenv(X509_get_default_cert_file_env());
    const std::string file = named != nullptr ? named : X509_get_default_cert_file();
    const std::lock_guard<std::mutex> guard(lock);
    if (const auto it = parsed.find(file); it != parsed.end())
        return it->second;
    std::vector<Cert>& found = parsed[file];
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    X509_LOOKUP* lookup = store ? X509_STORE_add_lookup(store.get(), X509_LOOKUP_file()) : nullptr;
    if (lookup != nullptr && X509_LOOKUP_load_file(lookup, file.c_str(), X509_FILETYPE_PEM) == 1) {
        STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store.get());
        for (int i = 0; i < sk_X509_OBJECT_num(objects); ++i) {
            X509* root = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
            if (root != nullptr && X509_up_ref(root) == 1)
                found.emplace_back(root);
        }
    }
    ERR_clear_error();
    return found;
}

// Whether OpenSSL's folders of roots hold any, by the names it looks them up by ("5ad8a5d6.0").
bool foldersHoldRoots(const std::string& folders) {
    std::size_t begin = 0;
    while (begin <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        std::error_code error;
        for (fs::directory_iterator it(folders.substr(begin, end - begin), error), last; !error && it != last;
             it.increment(error)) {
            const std::string name = it->path().filename().string();
            const auto hex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
            if (name.size() > 9 && name[8] == '.' && std::all_of(name.begin(), name.begin() + 8, hex))
                return true;
        }
        begin = end + 1;
    }
    return false;
}

// A new store of OpenSSL's default paths: the folder of hashed roots, read by name only when a
// chain needs one, and the bundle's roots. Where the system keeps its roots in both (Debian's
// ca-certificates writes the two from one list) the folder alone serves, so that a check does not
// parse the whole bundle; a bundle of its own named in the environment is always read.
X509_STORE* newSystemStore() {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    const char* namedFolders = std::getenv(X509_get_default_cert_dir_env());
    const std::string folders = namedFolders != nullptr ? namedFolders : X509_get_default_cert_dir();
    if (X509_LOOKUP* folder = X509_STORE_add_lookup(store, X509_LOOKUP_hash_dir()))
        X509_LOOKUP_add_dir(folder, folders.c_str(), X509_FILETYPE_PEM);
    const char* namedBundle = std::getenv(X509_get_default_cert_file_env());
    std::error_code error;
    const bool ownBundle =
        namedBundle != nullptr && !fs::equivalent(namedBundle, X509_get_default_cert_file(), error);
    if (ownBundle || !foldersHoldRoots(folders)) {
        for (const Cert& root : bundleRoots())
            X509_STORE_add_cert(store, root.get());
    }
    ERR_clear_error();
    return store;
}

}  // namespace

X509_STORE* newTimestampTrustStore() {
    X509_STORE* store = newSystemStore();
    if (!store)
        return nullptr;
    const std::lock_guard<std::mutex> guard(rootsLock());
    for (const Cert& root : addedRoots())
        X509_STORE_add_cert(store, root.get());
    return store;
}

SystemIssuer systemIssuerOf(X509* certificate) {
    // Made anew each time, so that it sees the hashed folder as it is now; only a chain that does not end
    // at a self-signed certificate of its own comes here.
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(newSystemStore(), X509_STORE_free);
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                  X509_STORE_CTX_free);
    if (!store || !context || X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1)
        return SystemIssuer::Unknown;
    const auto freeAll = [](STACK_OF(X509) * certificates) { sk_X509_pop_free(certificates, X509_free); };
    const std::unique_ptr<STACK_OF(X509), decltype(freeAll)> roots(
        X509_STORE_CTX_get1_certs(context.get(), X509_get_issuer_name(certificate)), freeAll);
    SystemIssuer result = SystemIssuer::Unknown;
    for (int i = 0; roots && i < sk_X509_num(roots.get()) && result != SystemIssuer::Signed; ++i) {
        EVP_PKEY* key = X509_get0_pubkey(sk_X509_value(roots.get(), i));
        result = key && X509_verify(certificate, key) == 1 ? SystemIssuer::Signed : SystemIssuer::NotSigned;
    }
    ERR_clear_error();
    return result;
}

}  // namespace signature
}  // namespace plugwell
