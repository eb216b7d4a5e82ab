#include "signature/VerifySignature.h"

#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "platform/BothCores.h"
#include "signature/PackageFolder.h"
#include "signature/detail/PackageDigests.h"
#include "signature/detail/PreparedSignature.h"
#include "signature/detail/SecurityLibraries.h"
#include "signature/detail/XmlSignature.h"
#include "zip/CentralDirectory.h"

namespace fs = std::filesystem;

namespace plugwell {
namespace {

using signature::invalid;
using signature::PackageFolder;

// The signature files examined while a SignatureMemo lives, keyed by their bytes.
struct Memo {
    std::mutex lock;
    int scopes = 0;
    std::size_t bytes = 0;
    std::unordered_map<std::string_view, std::shared_ptr<const PreparedSignature>> examined;
};

Memo& memo() {
    static Memo shared;
    return shared;
}

// What a listing may keep: many distinct signature files of the largest size.
constexpr std::size_t kMemoBytes = 64u << 20;

// The signature file examined, or what a memo holds for the same bytes.
std::shared_ptr<const PreparedSignature> examined(std::string xml) {
    Memo& kept = memo();
    {
        const std::lock_guard<std::mutex> guard(kept.lock);
        if (const auto it = kept.examined.find(xml); it != kept.examined.end()) {
            return it->second;
        }
    }
    auto made = std::make_shared<PreparedSignature>();
    made->xml = std::move(xml);
    signature::examine(made->xml, *made);
    const std::lock_guard<std::mutex> guard(kept.lock);
    if (kept.scopes > 0 && kept.bytes + made->xml.size() <= kMemoBytes &&
        kept.examined.emplace(made->xml, made).second) {
        kept.bytes += made->xml.size();
    }
    return made;
}

// The result once the files are checked: files that cannot be checked first, then a timestamp
// that does not verify, then a changed package, then the certificate's dates unless a trusted
// timestamp vouches that the package was signed while the certificate held.
SignatureReport verdict(const PreparedSignature& prepared, signature::FileCheck files) {
    SignatureReport report = prepared.report;
    if (!files.failure.empty())
        return invalid(std::move(report), std::move(files.failure));
    report.mismatched = std::move(files.mismatched);
    report.unlisted = std::move(files.unlisted);
    if (!prepared.stamp.failure.empty())
        return invalid(std::move(report), prepared.stamp.failure);
    report.timestamp = prepared.stamp.time;
    if (prepared.stamp.untrusted)
        report.reason = "time-stamp not trusted";

    const std::time_t now = std::time(nullptr);
    const std::optional<std::time_t>& when = prepared.stamp.when;
    const std::time_t notBefore = prepared.notBefore;
    const std::time_t notAfter = prepared.notAfter;
    const bool stampedInTime = when && *when >= notBefore && *when <= notAfter;
    if (!report.mismatched.empty() || !report.unlisted.empty())
        report.status = SignatureStatus::Tampered;
    else if (now < notBefore && !stampedInTime)
        return invalid(report, "the certificate is not valid before " + report.notBefore);
    else if (now > notAfter && !stampedInTime)
        report.status = SignatureStatus::Expired;
    else
        report.status = SignatureStatus::Valid;
    if (report.status != SignatureStatus::Tampered && files.opened) {
        report.readEveryFile = true;
        report.unread = std::move(files.unread);
    }
    return report;
}

}  // namespace

SignatureMemo::SignatureMemo() {
    const std::lock_guard<std::mutex> guard(memo().lock);
    ++memo().scopes;
}

SignatureMemo::~SignatureMemo() {
    Memo& kept = memo();
    const std::lock_guard<std::mutex> guard(kept.lock);
    if (--kept.scopes == 0) {
        kept.examined.clear();
        kept.bytes = 0;
    }
}

std::shared_ptr<const PreparedSignature> prepareSignature(std::string document) {
    auto prepared = std::make_shared<PreparedSignature>();
    prepared->xml = std::move(document);
    if (prepared->xml.size() > kSignatureFileLimit) {
        prepared->decide("the signature file is larger than 1 MiB");
        return prepared;
    }
    signature::startSecurityLibraries();
    signature::examine(prepared->xml, *prepared);
    return prepared;
}

std::shared_ptr<const PreparedSignature> prepareSignatureOf(const fs::path& package) {
    std::optional<std::string> document = PKZip::readEntry(package, kSignatureFile, kSignatureFileLimit);
    return document ? prepareSignature(std::move(*document)) : nullptr;
}

SignatureReport verifySignature(const fs::path& extensionFolder, const PKZip::ExtractedDigests* known,
                                const PreparedSignature* prepared) {
    const PackageFolder folder(extensionFolder);
    SignatureReport report;
    std::string xml;
    switch (folder.read(kSignatureFile, kSignatureFileLimit, xml)) {
        case PackageFolder::Found::File: {
            signature::startSecurityLibraries();
            // The folder is listed on another core while the signature itself is checked; with
            // digests known from the extraction, the listing's file status is all the file check needs.
            // Both cores busy already (many folders checked at once): listed here, when needed.
            std::future<std::vector<PackageFolder::Item>> listing =
                std::async(bothCoresBusy ? std::launch::deferred : std::launch::async | std::launch::deferred,
                           [&folder, withStatus = known != nullptr] { return folder.files(withStatus); });
            // Work done ahead counts only for the very bytes the folder holds now.
            std::shared_ptr<const PreparedSignature> own;
            if (prepared == nullptr || prepared->xml != xml) {
                own = examined(std::move(xml));
                prepared = own.get();
            }
            if (prepared->decided)
                return prepared->report;
            return verdict(*prepared, signature::checkFiles(folder, known, *prepared, listing));
        }
        case PackageFolder::Found::Missing:
            report.status = SignatureStatus::Unsigned;
            return report;
        case PackageFolder::Found::ThroughLink:
            return invalid(report, "the signature file is reached through a link");
        case PackageFolder::Found::NotAFile:
            return invalid(report, "the signature file is not a file");
        case PackageFolder::Found::TooLarge:
            return invalid(report, "the signature file is larger than 1 MiB");
        case PackageFolder::Found::Unreadable:
            break;
    }
    return invalid(report, "the signature file cannot be read");
}

SignatureReport verifySignature(const PKZip::ArchiveTree& package, const PreparedSignature* prepared) {
    SignatureReport report;
    const PKZip::TreeItem* file = package.find(kSignatureFile);
    if (file == nullptr) {
        report.status = SignatureStatus::Unsigned;
        return report;
    }
    if (file->folder)
        return invalid(report, "the signature file is not a file");
    if (file->size > kSignatureFileLimit)
        return invalid(report, "the signature file is larger than 1 MiB");
    std::string xml;
    try {
        xml = package.read(kSignatureFile, kSignatureFileLimit);
    } catch (const Failure&) {
        return invalid(report, "the signature file cannot be read");
    }
    signature::startSecurityLibraries();
    PreparedSignature own;
    if (prepared == nullptr || prepared->xml != xml) {
        signature::examine(xml, own);
        prepared = &own;
    }
    if (prepared->decided)
        return prepared->report;
    return verdict(*prepared, signature::checkFiles(package, *prepared));
}

}  // namespace plugwell
