#pragma once

#include <array>
#include <cstdint>
#include <span>

struct evp_md_ctx_st;

namespace plugwell::PKZip {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 over data given piece by piece (OpenSSL's, with the CPU's SHA instructions where there
// are any).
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
    evp_md_ctx_st* m_context;
};

// The digest of the data in one call.
Sha256Digest sha256(std::span<const std::uint8_t> data);

}  // namespace plugwell::PKZip
