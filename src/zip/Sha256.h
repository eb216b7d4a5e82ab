#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>

namespace plugwell::PKZip {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over data given piece by piece. Our own, with the CPU's SHA instructions where it has
// them (CommonCrypto on macOS): hashing must not wait for OpenSSL to be loaded, since a check
// hashes every entry while the signature libraries are still being mapped.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    void update(std::span<const std::uint8_t> data);
    // The digest of everything given; the object starts over afterwards.
    Sha256Digest finish();

private:
    friend void sha256Each(std::span<const std::span<const std::uint8_t>> messages,
                           std::span<Sha256Digest> digests);
    struct State;
    std::unique_ptr<State> m_state;
};

// The digest of the data in one call.
Sha256Digest sha256(std::span<const std::uint8_t> data);

// The digest of each message, into `digests` (as many). With the CPU's SHA instructions about 1.6
// times as fast as one after the other: each instruction waits for the one before it, so two
// messages take turns, the next message starting as soon as one ends.
void sha256Each(std::span<const std::span<const std::uint8_t>> messages, std::span<Sha256Digest> digests);

}  // namespace plugwell::PKZip
