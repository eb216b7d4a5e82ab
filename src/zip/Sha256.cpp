#include "zip/Sha256.h"
#include "platform/Failure.h"

#include <new>
#include <stdexcept>

#include <openssl/evp.h>

namespace plugwell::PKZip {

namespace {

// Fetched once: looking the algorithm up again for every entry costs more than hashing a small one.
const EVP_MD* algorithm() {
    static EVP_MD* const md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (md == nullptr) {
        throw Failure(Cause::Internal, "SHA-256 is not available from OpenSSL");
    }
    return md;
}

void start(EVP_MD_CTX* context) {
    if (EVP_DigestInit_ex2(context, algorithm(), nullptr) != 1) {
        throw Failure(Cause::Internal, "SHA-256 cannot be started");
    }
}

EVP_MD_CTX* contextOf(void* context) {
    return static_cast<EVP_MD_CTX*>(context);
}

}  // namespace

Sha256::Sha256() : m_context(EVP_MD_CTX_new()) {
    if (m_context == nullptr) {
        throw std::bad_alloc();
    }
    start(contextOf(m_context));
}

Sha256::~Sha256() {
    EVP_MD_CTX_free(contextOf(m_context));
}

void Sha256::update(std::span<const std::uint8_t> data) {
    if (!data.empty()) {
        EVP_DigestUpdate(contextOf(m_context), data.data(), data.size());
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(contextOf(m_context), digest.data(), &length);
    start(contextOf(m_context));
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    thread_local Sha256 hash;
    hash.update(data);
    return hash.finish();
}

}  // namespace plugwell::PKZip
