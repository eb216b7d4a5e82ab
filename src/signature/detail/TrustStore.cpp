#include "signature/detail/TrustStore.h"

#include <memory>
#include <mutex>
#include <vector>

#include <openssl/err.h>
#include <openssl/pem.h>

#include "signature/TimestampRoots.h"
#include "signature/detail/SecurityLibraries.h"

namespace plugwell {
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

X509_STORE* newTimestampTrustStore() {
    X509_STORE* store = X509_STORE_new();
    if (!store)
        return nullptr;
    X509_STORE_set_default_paths(store);
    const std::lock_guard<std::mutex> guard(rootsLock());
    for (const Cert& root : addedRoots())
        X509_STORE_add_cert(store, root.get());
    return store;
}

SystemIssuer systemIssuerOf(X509* certificate) {
    // Made anew each time, so that it sees the store as it is now; only a chain that does not end
    // at a self-signed certificate of its own comes here.
    const std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
    const std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(),
                                                                                  X509_STORE_CTX_free);
    if (!store || !context || X509_STORE_set_default_paths(store.get()) != 1 ||
        X509_STORE_CTX_init(context.get(), store.get(), certificate, nullptr) != 1)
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
