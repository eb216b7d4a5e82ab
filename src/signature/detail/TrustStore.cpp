#include "signature/detail/TrustStore.h"

#include <mutex>
#include <vector>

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

}  // namespace signature
}  // namespace plugwell
