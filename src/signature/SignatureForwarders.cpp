// The programs' side of the signature module: the public functions of this layer, forwarded to
// the module, which is loaded on first use. What an unsigned package or folder needs (is there a
// signature file at all?) is answered here, so that checking one never maps xmlsec, libxml2 or
// OpenSSL. Linked only where the signature code itself is not.
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/SharedModule.h"
#include "signature/PackageSignature.h"
#include "signature/SigningIdentity.h"
#include "signature/TimestampRequest.h"
#include "signature/TimestampRoots.h"
#include "signature/VerifySignature.h"
#include "signature/detail/SignatureModule.h"
#include "zip/CentralDirectory.h"

namespace fs = std::filesystem;

namespace plugwell {
namespace signature {

void raiseFault(const ModuleFault& fault) {
    if (!fault.raised)
        return;
    if (fault.other)
        std::rethrow_exception(fault.other);
    if (fault.archiveCode)
        throw ArchiveError(*fault.archiveCode, fault.message);
    throw Failure(fault.cause, fault.message, fault.details);
}

}  // namespace signature

namespace {

using signature::ModuleFault;
using signature::raiseFault;

// Memo scopes opened by the program. A scope is worth something only once the module is loaded, so
// one opened before that is carried into the module when it loads.
struct MemoScopes {
    std::mutex lock;
    int open = 0;
    const signature::SignatureModule* loaded = nullptr;
    std::vector<void*> inModule;
};

MemoScopes& memoScopes() {
    static MemoScopes scopes;
    return scopes;
}

const signature::SignatureModule& module() {
    static const signature::SignatureModule& loaded = []() -> const signature::SignatureModule& {
        const SharedModule module =
            SharedModule::besideProgram(PLUGWELL_SIGNATURE_MODULE, "The signature module");
        using Entry = const signature::SignatureModule* (*)();
        const auto entry = reinterpret_cast<Entry>(module.symbol(signature::kSignatureModuleEntry));
        const signature::SignatureModule* offered = entry();
        if (offered == nullptr || offered->version != signature::kSignatureModuleVersion)
            throw Failure(Cause::Internal, "The signature module cannot be started",
                          "it belongs to another build of Plugwell");
        MemoScopes& scopes = memoScopes();
        const std::lock_guard<std::mutex> guard(scopes.lock);
        for (int i = 0; i < scopes.open; ++i)
            scopes.inModule.push_back(offered->openMemo());
        scopes.loaded = offered;
        return *offered;
    }();
    return loaded;
}

// Calls `function` of the module with a result of type Result and the arguments, and raises
// what the module raised.
template <class Result, class Function, class... Arguments>
Result call(Function function, Arguments&&... arguments) {
    Result result{};
    ModuleFault fault;
    (module().*function)(fault, result, std::forward<Arguments>(arguments)...);
    raiseFault(fault);
    return result;
}

bool missing(const fs::path& path) {
    std::error_code error;
    return !linkStatusOf(path, error) && error == std::errc::no_such_file_or_directory;
}

// True only when the folder plainly holds no signature file: the folder is there and its
// META-INF, or the file in it, is not. Anything less plain (a link, an unreadable folder) is left
// to the module, which reports it as the verifier always has.
bool plainlyUnsigned(const fs::path& folder) {
    std::error_code error;
    const std::optional<FileInfo> root = statusOf(folder, error);
    if (!root || !root->isFolder())
        return false;
    const fs::path metaInf = folder / "META-INF";
    if (missing(metaInf))
        return true;
    const std::optional<FileInfo> meta = linkStatusOf(metaInf, error);
    return meta && meta->isFolder() && missing(folder / kSignatureFile);
}

SignatureReport unsignedReport() {
    SignatureReport report;
    report.status = SignatureStatus::Unsigned;
    return report;
}

}  // namespace

SignatureReport verifySignature(const fs::path& extensionFolder, const PKZip::ExtractedDigests* known,
                                const PreparedSignature* prepared) {
    if (plainlyUnsigned(extensionFolder))
        return unsignedReport();
    return call<SignatureReport>(&signature::SignatureModule::verifyFolder, extensionFolder, known, prepared);
}

SignatureReport verifySignature(const PKZip::ArchiveTree& package, const PreparedSignature* prepared) {
    if (package.find(kSignatureFile) == nullptr)
        return unsignedReport();
    return call<SignatureReport>(&signature::SignatureModule::verifyTree, package, prepared);
}

std::shared_ptr<const PreparedSignature> prepareSignature(std::string document) {
    return call<std::shared_ptr<const PreparedSignature>>(&signature::SignatureModule::prepare,
                                                          std::move(document));
}

std::shared_ptr<const PreparedSignature> prepareSignatureOf(const fs::path& package) {
    std::optional<std::string> document = PKZip::readEntry(package, kSignatureFile, kSignatureFileLimit);
    return document ? prepareSignature(std::move(*document)) : nullptr;
}

std::string packageSignature(const std::vector<SignedFile>& files, const SigningIdentity& identity,
                             SignatureMethod method, const TimestampSource& timestamp) {
    return call<std::string>(&signature::SignatureModule::packageSignature, files, identity, method,
                             timestamp);
}

std::string stampedSignatureValue(const std::vector<unsigned char>& signatureValue) {
    return call<std::string>(&signature::SignatureModule::stampedSignatureValue, signatureValue);
}

void SigningIdentity::KeysDeleter::operator()(Keys* keys) const {
    // Keys exist only once the module made them, so it is loaded by then.
    if (keys != nullptr)
        module().freeKeys(keys);
}

SigningIdentity::SigningIdentity(SigningIdentity&&) noexcept = default;
SigningIdentity& SigningIdentity::operator=(SigningIdentity&&) noexcept = default;
SigningIdentity::~SigningIdentity() = default;

SigningIdentity SigningIdentity::load(const fs::path& file, const std::string& password) {
    std::optional<SigningIdentity> identity =
        call<std::optional<SigningIdentity>>(&signature::SignatureModule::loadIdentity, file, password);
    return std::move(*identity);
}

std::vector<unsigned char> SigningIdentity::sign(std::string_view data, SignatureMethod method) const {
    return call<std::vector<unsigned char>>(&signature::SignatureModule::sign, *this, data, method);
}

std::vector<unsigned char> makeSigningCertificate(const CertificateRequest& request,
                                                  const std::string& password) {
    return call<std::vector<unsigned char>>(&signature::SignatureModule::makeCertificate, request, password);
}

TimestampAnswer requestTimestamp(const std::string& url, const std::string& data, int timeoutSeconds) {
    return call<TimestampAnswer>(&signature::SignatureModule::requestTimestamp, url, data, timeoutSeconds);
}

SignatureMemo::SignatureMemo() {
    MemoScopes& scopes = memoScopes();
    const std::lock_guard<std::mutex> guard(scopes.lock);
    ++scopes.open;
    if (scopes.loaded != nullptr)
        scopes.inModule.push_back(scopes.loaded->openMemo());
}

SignatureMemo::~SignatureMemo() {
    MemoScopes& scopes = memoScopes();
    const std::lock_guard<std::mutex> guard(scopes.lock);
    --scopes.open;
    if (scopes.loaded != nullptr && !scopes.inModule.empty()) {
        scopes.loaded->closeMemo(scopes.inModule.back());
        scopes.inModule.pop_back();
    }
}

bool TimestampRoots::addForTests(const std::string& pem) {
    return call<bool>(&signature::SignatureModule::addTimestampRoot, pem);
}

}  // namespace plugwell
