#pragma once

#include <cstddef>
#include <cstdint>

namespace plugwell::PKZip {

// What the signature module offers the ZIP layer: SHA-256 without loading OpenSSL into every run.
// Plain functions that never throw, so nothing but data crosses the module's edge.
struct Sha256Module {
    std::uint32_t version;
    void* (*create)();  // a new digest, or null when none can be made
    void (*update)(void* digest, const std::uint8_t* data, std::size_t size);
    bool (*finish)(void* digest, std::uint8_t* value);  // 32 bytes; false when it cannot start over
    void (*destroy)(void* digest);
};

inline constexpr std::uint32_t kSha256ModuleVersion = 1;
// The C name the module gives the function that returns its Sha256Module.
inline constexpr const char* kSha256ModuleEntry = "plugwellSha256Module";

}  // namespace plugwell::PKZip
