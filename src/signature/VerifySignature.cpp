#include "signature/VerifySignature.h"

#include <ctime>
#include <future>
#include <optional>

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
    return report;
}

}  // namespace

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
            std::future<std::vector<PackageFolder::Item>> listing =
                std::async(std::launch::async | std::launch::deferred,
                           [&folder, withStatus = known != nullptr] { return folder.files(withStatus); });
            // Work done ahead counts only for the very bytes the folder holds now.
            PreparedSignature own;
            if (prepared == nullptr || prepared->xml != xml) {
                signature::examine(xml, own);
                prepared = &own;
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
