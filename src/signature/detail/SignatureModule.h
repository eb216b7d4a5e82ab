#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"
#include "signature/PackageSignature.h"
#include "signature/SignatureReport.h"
#include "signature/SigningIdentity.h"
#include "signature/TimestampRequest.h"
#include "zip/ArchiveError.h"
#include "zip/ArchiveTree.h"
#include "zip/ExtractedDigests.h"

namespace plugwell {
struct PreparedSignature;
}

namespace plugwell::signature {

// What went wrong inside the module, carried back as data. A Failure is taken apart and raised
// again by the program, because its type need not match across the module's edge (a Mac compares
// type_info by address); anything else travels as it is (standard types live in the C++ library
// both share).
struct ModuleFault {
    bool raised = false;
    Cause cause = Cause::Internal;
    std::string message;
    std::string details;
    std::optional<int> archiveCode;  // set when it was an ArchiveError
    std::exception_ptr other;
};

// Runs `body`, keeping whatever it raises in `fault`.
template <class Body>
void guarded(ModuleFault& fault, Body&& body) noexcept;

// Raises what `fault` holds, as the caller's own Failure; nothing when it holds nothing.
void raiseFault(const ModuleFault& fault);

// The signature code the programs reach through the module: the public functions of this layer,
// each with its result and its fault as out-parameters, none throwing.
struct SignatureModule {
    std::uint32_t version;
    void (*verifyFolder)(ModuleFault&, SignatureReport&, const std::filesystem::path&,
                         const PKZip::ExtractedDigests*, const PreparedSignature*) noexcept;
    void (*verifyTree)(ModuleFault&, SignatureReport&, const PKZip::ArchiveTree&,
                       const PreparedSignature*) noexcept;
    void (*prepare)(ModuleFault&, std::shared_ptr<const PreparedSignature>&, std::string) noexcept;
    void (*packageSignature)(ModuleFault&, std::string&, const std::vector<SignedFile>&,
                             const SigningIdentity&, SignatureMethod, const TimestampSource&) noexcept;
    void (*stampedSignatureValue)(ModuleFault&, std::string&, const std::vector<unsigned char>&) noexcept;
    void (*loadIdentity)(ModuleFault&, std::optional<SigningIdentity>&, const std::filesystem::path&,
                         const std::string&) noexcept;
    void (*freeKeys)(SigningIdentity::Keys*) noexcept;
    void (*sign)(ModuleFault&, std::vector<unsigned char>&, const SigningIdentity&, std::string_view,
                 SignatureMethod) noexcept;
    void (*makeCertificate)(ModuleFault&, std::vector<unsigned char>&, const CertificateRequest&,
                            const std::string&) noexcept;
    void (*requestTimestamp)(ModuleFault&, TimestampAnswer&, const std::string&, const std::string&,
                             int) noexcept;
    void (*addTimestampRoot)(ModuleFault&, bool&, const std::string&) noexcept;
    // A SignatureMemo scope inside the module, opened and closed (null when it could not be made).
    void* (*openMemo)() noexcept;
    void (*closeMemo)(void*) noexcept;
};

// Raised whenever a field above changes, so that a module of another build is refused.
inline constexpr std::uint32_t kSignatureModuleVersion = 2;
// The C name the module gives the function that returns its SignatureModule.
inline constexpr const char* kSignatureModuleEntry = "plugwellSignatureModule";

template <class Body>
void guarded(ModuleFault& fault, Body&& body) noexcept {
    try {
        body();
    } catch (const Failure& failure) {
        fault.raised = true;
        fault.cause = failure.cause();
        fault.message = failure.what();
        fault.details = failure.details();
        if (const auto* archive = dynamic_cast<const ArchiveError*>(&failure))
            fault.archiveCode = archive->errorNumber();
    } catch (...) {
        fault.raised = true;
        fault.other = std::current_exception();
    }
}

}  // namespace plugwell::signature
