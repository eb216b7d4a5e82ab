#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace plugwell::PKZip {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over data given piece by piece (OpenSSL's, with the CPU's SHA instructions where there
// are any). The programs take it from the signature module (Sha256Module.h), which is loaded on
// first use; the module itself, and what links the signature code directly, use OpenSSL here.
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
    // OpenSSL's digest context, or in the programs the module's own Sha256.
    void* m_context;
};

// The digest of the data in one call.
Sha256Digest sha256(std::span<const std::uint8_t> data);

}  // namespace plugwell::PKZip
