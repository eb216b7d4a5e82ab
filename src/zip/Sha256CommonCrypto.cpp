// macOS: the system's SHA-256, which uses the CPU's SHA instructions on every Mac and is mapped
// into every process already.
#include "zip/Sha256.h"

#include <algorithm>

#include <CommonCrypto/CommonDigest.h>

namespace plugwell::PKZip {

struct Sha256::State {
    CC_SHA256_CTX context{};
};

Sha256::Sha256() : m_state(std::make_unique<State>()) {
    CC_SHA256_Init(&m_state->context);
}

Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::uint8_t> data) {
    // CommonCrypto takes 32-bit lengths.
    constexpr std::size_t kPiece = 1u << 30;
    while (!data.empty()) {
        const std::size_t piece = std::min(data.size(), kPiece);
        CC_SHA256_Update(&m_state->context, data.data(), static_cast<CC_LONG>(piece));
        data = data.subspan(piece);
    }
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    CC_SHA256_Final(digest.data(), &m_state->context);
    CC_SHA256_Init(&m_state->context);
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    thread_local Sha256 hash;
    hash.update(data);
    return hash.finish();
}

void sha256Each(std::span<const std::span<const std::uint8_t>> messages, std::span<Sha256Digest> digests) {
    for (std::size_t i = 0; i < messages.size(); ++i) {
        digests[i] = sha256(messages[i]);
    }
}

}  // namespace plugwell::PKZip
