// The programs' SHA-256: forwarded to the signature module, loaded on first use, so that runs
// that hash nothing never map OpenSSL. Linked only where Sha256.cpp is not.
#include <new>

#include "platform/Failure.h"
#include "platform/SharedModule.h"
#include "zip/Sha256.h"
#include "zip/Sha256Module.h"

namespace plugwell::PKZip {
namespace {

// Loaded on the first call only; a static local's initialiser runs once even with several threads.
const Sha256Module& module() {
    static const Sha256Module& loaded = []() -> const Sha256Module& {
        const SharedModule module =
            SharedModule::besideProgram(PLUGWELL_SIGNATURE_MODULE, "The signature module");
        using Entry = const Sha256Module* (*)();
        const auto entry = reinterpret_cast<Entry>(module.symbol(kSha256ModuleEntry));
        const Sha256Module* offered = entry();
        // A null table or another version number means the module does not match this build, so
        // nothing is called through it.
        if (offered == nullptr || offered->version != kSha256ModuleVersion)
            throw Failure(Cause::Internal, "The signature module cannot be started",
                          "it belongs to another build of Plugwell");
        return *offered;
    }();
    return loaded;
}

}  // namespace

// The module's create returns null when it cannot make a digest, which is reported as an
// allocation failure.
Sha256::Sha256() : m_context(module().create()) {
    if (m_context == nullptr)
        throw std::bad_alloc();
}

Sha256::~Sha256() {
    module().destroy(m_context);
}

void Sha256::update(std::span<const std::uint8_t> data) {
    // Empty input is not passed to the module at all.
    if (!data.empty())
        module().update(m_context, data.data(), data.size());
}

Sha256Digest Sha256::finish() {
    Sha256Digest digest{};
    // finish returns false when the digest cannot start over, so the object would be unusable
    // afterwards.
    if (!module().finish(m_context, digest.data()))
        throw Failure(Cause::Internal, "SHA-256 cannot be started");
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> data) {
    // One context per thread, reused: finish leaves it started over, ready for the next call.
    thread_local Sha256 hash;
    hash.update(data);
    return hash.finish();
}

}  // namespace plugwell::PKZip
