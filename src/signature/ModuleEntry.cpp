// The signature module's one entry point: the public functions of this layer and SHA-256, each
// behind a plain function that never throws. Everything else in the module stays local to it.
#include "signature/PackageSignature.h"
#include "signature/SigningIdentity.h"
#include "signature/TimestampRequest.h"
#include "signature/TimestampRoots.h"
#include "signature/VerifySignature.h"
#include "signature/detail/SignatureModule.h"

namespace fs = std::filesystem;

namespace plugwell::signature {
namespace {

const SignatureModule kSignatureModule = {
    kSignatureModuleVersion,
    [](ModuleFault& fault, SignatureReport& report, const fs::path& folder,
       const PKZip::ExtractedDigests* known, const PreparedSignature* prepared) noexcept {
        guarded(fault, [&] { report = verifySignature(folder, known, prepared); });
    },
    [](ModuleFault& fault, SignatureReport& report, const PKZip::ArchiveTree& package,
       const PreparedSignature* prepared) noexcept {
        guarded(fault, [&] { report = verifySignature(package, prepared); });
    },
    [](ModuleFault& fault, std::shared_ptr<const PreparedSignature>& prepared,
       std::string document) noexcept {
        guarded(fault, [&] { prepared = prepareSignature(std::move(document)); });
    },
    [](ModuleFault& fault, std::string& document, const std::vector<SignedFile>& files,
       const SigningIdentity& identity, SignatureMethod method, const TimestampSource& timestamp) noexcept {
        guarded(fault, [&] { document = plugwell::packageSignature(files, identity, method, timestamp); });
    },
    [](ModuleFault& fault, std::string& stamped, const std::vector<unsigned char>& value) noexcept {
        guarded(fault, [&] { stamped = plugwell::stampedSignatureValue(value); });
    },
    [](ModuleFault& fault, std::optional<SigningIdentity>& identity, const fs::path& file,
       const std::string& password) noexcept {
        guarded(fault, [&] { identity.emplace(SigningIdentity::load(file, password)); });
    },
    [](SigningIdentity::Keys* keys) noexcept { SigningIdentity::KeysDeleter()(keys); },
    [](ModuleFault& fault, std::vector<unsigned char>& signature, const SigningIdentity& identity,
       std::string_view data,
       SignatureMethod method) noexcept { guarded(fault, [&] { signature = identity.sign(data, method); }); },
    [](ModuleFault& fault, std::vector<unsigned char>& bundle, const CertificateRequest& request,
       const std::string& password) noexcept {
        guarded(fault, [&] { bundle = makeSigningCertificate(request, password); });
    },
    [](ModuleFault& fault, TimestampAnswer& answer, const std::string& url, const std::string& data,
       int timeoutSeconds) noexcept {
        guarded(fault, [&] { answer = plugwell::requestTimestamp(url, data, timeoutSeconds); });
    },
    [](ModuleFault& fault, bool& added, const std::string& pem) noexcept {
        guarded(fault, [&] { added = TimestampRoots::addForTests(pem); });
    },
    []() noexcept -> void* {
        try {
            return new SignatureMemo();
        } catch (...) {
            return nullptr;
        }
    },
    [](void* memo) noexcept { delete static_cast<SignatureMemo*>(memo); },
};

}  // namespace
}  // namespace plugwell::signature

#define PLUGWELL_MODULE_ENTRY extern "C" __attribute__((visibility("default")))

PLUGWELL_MODULE_ENTRY const plugwell::signature::SignatureModule* plugwellSignatureModule() {
    return &plugwell::signature::kSignatureModule;
}
