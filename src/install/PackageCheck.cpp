#include "install/PackageCheck.h"

#include <algorithm>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/HostCatalogue.h"
#include "install/Planner.h"
#include "platform/Text.h"
#include "signature/VerifySignature.h"
#include "zip/ArchiveError.h"
#include "zip/ArchiveTree.h"
#include "zip/CentralDirectory.h"
#include "zip/ZipReader.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Codes whose warning makes the verdict a refusal, or a question.
constexpr WarningCode kRefusing[] = {WarningCode::Refused, WarningCode::Tampered, WarningCode::Invalid,
                                     WarningCode::Cancelled};
constexpr WarningCode kAsking[] = {WarningCode::Downgrade,     WarningCode::NoCompatibleHost,
                                   WarningCode::Expired,       WarningCode::VendorId,
                                   WarningCode::ReplacesOther, WarningCode::SignerChanged};

template <std::size_t N>
bool listed(const WarningCode (&codes)[N], WarningCode code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

SignatureReport verified(const fs::path& folder, const PKZip::ExtractedDigests* known,
                         const PreparedSignature* prepared = nullptr) {
    try {
        return verifySignature(folder, known, prepared);
    } catch (const Failure& failure) {
        // A folder that cannot be read cannot be verified; the other failures are faults of ours.
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        SignatureReport report;
        report.status = SignatureStatus::Invalid;
        report.reason = failure.details().empty() ? failure.message() : failure.details();
        return report;
    }
}

std::string fileList(const std::vector<std::string>& files) {
    std::string text;
    const std::size_t shown = std::min<std::size_t>(files.size(), 5);
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i ? ", " : "") + files[i];
    }
    if (files.size() > shown) {
        text += " and " + std::to_string(files.size() - shown) + " more";
    }
    return text;
}

// Whether debug mode lets every host the extensions fit load them whatever their signature: the
// load model found fitting hosts and refused none of them for the signature.
bool debugModeCovers(const std::vector<const LoadVerdict*>& verdicts) {
    bool fitting = false;
    for (const LoadVerdict* verdict : verdicts) {
        for (const HostLoad& host : verdict->hosts) {
            const bool outOfRange =
                std::any_of(host.reasons.begin(), host.reasons.end(),
                            [](const LoadProblem& p) { return p.reason == LoadReason::HostVersion; });
            if (outOfRange) {
                continue;
            }
            fitting = true;
            for (const LoadProblem& problem : host.reasons) {
                if (problem.reason == LoadReason::Unsigned || problem.reason == LoadReason::Expired) {
                    return false;
                }
            }
        }
    }
    return fitting;
}

// The warning a signature calls for, if any; `what` names the package or extension. `debugMode`:
// debug mode is on for the CEP versions of every host it fits, so hosts load it all the same.
void warnAboutSignature(const SignatureReport& report, const std::string& what,
                        std::vector<Warning>& warnings, bool debugMode = false) {
    switch (report.status) {
        case SignatureStatus::Valid:
            return;
        case SignatureStatus::Unsigned:
            warnings.push_back({WarningCode::Unsigned,
                                debugMode
                                    ? what + " is not signed; debug mode is on for the hosts it fits, so "
                                             "they load it all the same."
                                    : what + " is not signed: hosts load it only with debug mode on."});
            return;
        case SignatureStatus::Expired:
            warnings.push_back(
                {WarningCode::Expired,
                 what + " is signed with a certificate that expired on " + report.notAfter +
                     " and carries no timestamp" +
                     (debugMode ? "; debug mode is on for the hosts it fits, so they load it all "
                                  "the same."
                                : ": hosts will refuse to load it unless debug mode is on.")});
            return;
        case SignatureStatus::Tampered: {
            std::string message = what + " was changed after it was signed";
            if (!report.mismatched.empty()) {
                message += "; changed or missing: " + fileList(report.mismatched);
            }
            if (!report.unlisted.empty()) {
                message += "; not signed: " + fileList(report.unlisted);
            }
            warnings.push_back({WarningCode::Tampered, message + "."});
            return;
        }
        case SignatureStatus::Invalid:
            warnings.push_back({WarningCode::Invalid,
                                what + " carries a signature that does not verify" +
                                    (report.reason.empty() ? std::string() : ": " + report.reason) + "."});
            return;
    }
}

// Whether `incoming` comes from someone other than the signer of the installed copy, whose
// signature is valid: it is unsigned, or its certificate holds another public key. A signature
// that cannot be read names no signer to compare and is refused on its own.
void warnAboutSigner(const InstalledCopy& installed, const SignatureReport& incoming, const std::string& name,
                     std::vector<Warning>& warnings) {
    SignatureReport present;
    try {
        present = verified(installed.path, nullptr);
    } catch (const fs::filesystem_error&) {
        return;  // a copy that cannot be read vouches for no signer
    }
    if (present.status != SignatureStatus::Valid) {
        return;
    }
    const bool isUnsigned = incoming.status == SignatureStatus::Unsigned;
    if (!isUnsigned && (incoming.keyDigest.empty() || incoming.keyDigest == present.keyDigest)) {
        return;
    }
    std::string message = "The installed " + name + " is signed by \"" + present.signer + "\", but ";
    if (isUnsigned) {
        message += "this package is not signed";
    } else {
        message += "this package is signed by \"" + incoming.signer + "\"";
        if (incoming.signer == present.signer) {
            message += " with another key";
        }
    }
    warnings.push_back({WarningCode::SignerChanged,
                        message + ": it may not come from the publisher of the installed copy."});
}

// The contents read in place of the package that unpacks into `folder`; null when none does.
const PKZip::ArchiveTree* contentsAt(const InstallPlan& plan, const fs::path& folder) {
    for (const PlannedExtraction& extraction : plan.extractions) {
        if (extraction.folder == folder) {
            return extraction.contents.get();
        }
    }
    return nullptr;
}

// The signature of the package that unpacks into `folder`: from what the check read in place
// where it can, else from the folder.
SignatureReport verifiedAt(const InstallPlan& plan, const fs::path& folder,
                           const PreparedSignature* prepared = nullptr) {
    if (const PKZip::ArchiveTree* contents = contentsAt(plan, folder)) {
        return verifySignature(*contents, prepared);
    }
    return verified(folder, plan.digests.get(), prepared);
}

// The folder the package itself was extracted to: the extension for a plain package, the folder
// of its top-level descriptor otherwise.
std::optional<fs::path> packageFolder(const InstallPlan& plan) {
    if (!plan.approvals.empty()) {
        return plan.approvals.front().descriptor.parent_path();
    }
    if (!plan.extensions.empty()) {
        return plan.extensions.front().source;
    }
    return std::nullopt;
}

Verdict verdictOf(const std::vector<Warning>& warnings) {
    Verdict verdict = Verdict::Install;
    for (const Warning& warning : warnings) {
        if (listed(kRefusing, warning.code)) {
            return Verdict::Refuse;
        }
        if (listed(kAsking, warning.code)) {
            verdict = Verdict::Ask;
        }
    }
    return verdict;
}

// The package's own signature when planning stopped before there was a plan to judge: the package
// is read afresh, in place. None when the package cannot be read; that is then the refusal's
// business, not the signature's.
std::optional<SignatureReport> signatureOfRefused(const fs::path& package) {
    try {
        // Hashed only for a signature to verify (an unsigned package then never loads the
        // signature libraries); a signature file the directory does not name is read again, hashing.
        bool digests = PKZip::listsEntry(package, kSignatureFile);
        for (;;) {
            PKZip::ZipReader reader(package);
            const std::shared_ptr<const PKZip::ArchiveTree> contents = PKZip::readTree(
                reader, [package] { return std::make_unique<PKZip::ZipReader>(package); },
                [](const std::vector<std::string>& components) {
                    return components.size() == 2 && components[0] == "META-INF" &&
                           components[1] == "signatures.xml";
                },
                kSignatureFileLimit, kSignatureFileLimit, digests);
            if (digests || contents->find(kSignatureFile) == nullptr)
                return verifySignature(*contents);
            digests = true;
        }
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::Internal) {
            throw;
        }
    } catch (const fs::filesystem_error&) {
    }
    return std::nullopt;
}

}  // namespace

std::string_view verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Install:
            return "install";
        case Verdict::Ask:
            return "ask";
        case Verdict::Refuse:
            return "refuse";
    }
    return "refuse";
}

std::vector<std::string> PackageCheck::reasons() const {
    std::vector<std::string> result;
    for (const Warning& warning : warnings) {
        if (verdict == Verdict::Refuse ? listed(kRefusing, warning.code) : listed(kAsking, warning.code)) {
            result.push_back(warning.message);
        }
    }
    return result;
}

std::string tooLongFor(const fs::path& package) {
    return package.filename().string() +
           " holds a file whose name or path is longer than this system allows, so it cannot be "
           "unpacked and nothing was installed. Ask its maker for a package with shorter names.";
}

PackageCheck judgePlan(const InstallPlan& plan, const std::vector<AdobeApp>& hosts) {
    return judgePlan(plan, LoadMachine{hosts, {}, {}});
}

PackageCheck judgePlan(const InstallPlan& plan, const LoadMachine& machine) {
    const std::vector<AdobeApp>& hosts = machine.hosts;
    PackageCheck check;
    check.package = plan.package;
    check.placements = plan.placements;
    check.skipped = plan.skipped;
    std::vector<Warning> signatureWarnings;
    std::vector<Warning> warnings;

    const std::optional<fs::path> root = packageFolder(plan);
    if (root) {
        // Work done ahead is only a head start: without it the folder is verified all the same.
        std::shared_ptr<const PreparedSignature> prepared;
        try {
            prepared = plan.preparedSignature.valid() ? plan.preparedSignature.get() : nullptr;
        } catch (const std::exception&) {
        }
        check.signature = verifiedAt(plan, *root, prepared.get());
    }
    std::vector<const LoadVerdict*> packageVerdicts;
    check.extensions.reserve(plan.extensions.size());  // the verdicts are pointed at until the end
    for (const PlannedExtension& planned : plan.extensions) {
        CheckedExtension extension{planned, VersionChange::New, compatibleHosts(planned.manifest, hosts), {}};
        extension.change =
            versionChange(planned.installed ? std::optional(planned.installed->version) : std::nullopt,
                          planned.manifest.version);
        const std::string name = planned.displayName() + " " + planned.manifest.version;
        if (extension.compatibleHosts.empty()) {
            const std::string wanted = describeHosts(planned.manifest);
            std::string message = wanted.empty() ? name + " names no host application in its manifest."
                                                 : "No installed host application fits " + name;
            if (!wanted.empty()) {
                message += ": it is for " + wanted + ".";
            }
            warnings.push_back({WarningCode::NoCompatibleHost, message});
        }
        if (startsWithIgnoringCase(planned.manifest.bundleId, "com.adobe")) {
            warnings.push_back(
                {WarningCode::VendorId,
                 name + " uses the bundle id " + planned.manifest.bundleId +
                     ", which belongs to the host vendor; lists of installed "
                     "extensions hide it by default, and it may replace a vendor's extension."});
        }
        // Extensions carried inside a package are signed on their own; hosts check those signatures.
        std::optional<SignatureReport> nested;
        if (root && planned.source != *root) {
            nested = verifiedAt(plan, planned.source);
        }
        const SignatureReport* own = nested ? &*nested : check.signature ? &*check.signature : nullptr;
        if (planned.installed && own) {
            warnAboutSigner(*planned.installed, *own, planned.displayName(), warnings);
        }
        // Judged as it would lie once installed: in the chosen scope, beside the other scope's copy.
        if (own) {
            const AdobeExtension asInstalled =
                extensionFromManifest(planned.manifest, planned.target, plan.scope);
            extension.loads = judgeLoad(
                asInstalled, hosts,
                loadInputs(*own, machine.debugMode, otherScopeCopy(asInstalled, machine.installed)));
        }
        check.extensions.push_back(std::move(extension));
        if (nested) {
            warnAboutSignature(*nested, name, signatureWarnings,
                               debugModeCovers({&check.extensions.back().loads}));
        } else {
            packageVerdicts.push_back(&check.extensions.back().loads);
        }
    }
    if (check.signature) {
        // The package's own signature is told before those of the extensions it carries.
        std::vector<Warning> packageWarning;
        warnAboutSignature(*check.signature, plan.package.filename().string(), packageWarning,
                           debugModeCovers(packageVerdicts));
        signatureWarnings.insert(signatureWarnings.begin(), packageWarning.begin(), packageWarning.end());
    }
    // Refusals first, then what to decide, then what is told.
    check.warnings = signatureWarnings;
    std::stable_partition(check.warnings.begin(), check.warnings.end(),
                          [](const Warning& w) { return listed(kRefusing, w.code); });
    for (const Warning& warning : plan.warnings) {
        check.warnings.push_back(warning);
    }
    check.warnings.insert(check.warnings.end(), warnings.begin(), warnings.end());
    // The install refuses a package that would put nothing anywhere; the check says so first.
    if (plan.extensions.empty() && plan.placements.empty()) {
        check.warnings.insert(
            check.warnings.begin(),
            {WarningCode::Refused, plan.package.filename().string() +
                                       " installs nothing on this machine: every entry was skipped."});
    }
    check.verdict = verdictOf(check.warnings);
    check.plan = plan;
    return check;
}

PackageCheck checkPackage(const WellKnownFolders& folders, const fs::path& package, Scope scope,
                          TemporaryFolder& workspace, ExtractionProgress* progress) {
    return checkPackage(folders, package, scope, workspace.path(), progress);
}

PackageCheck checkPackage(const WellKnownFolders& folders, const fs::path& package, Scope scope,
                          const fs::path& workspace, ExtractionProgress* progress, bool unpack) {
    InstallPlan plan;
    try {
        plan = planInstall(folders, package, "", scope, workspace, progress, unpack);
    } catch (const Failure& caught) {
        // A path the file system cannot hold is the package's own: a refusal in plain words.
        const Failure failure = caught.cause() == Cause::NameTooLong
                                    ? Failure(Cause::NameTooLong, tooLongFor(package), caught.message())
                                    : caught;
        // What the package is or says is a verdict; an archive that cannot be read, a file system
        // that fails and a fault of ours are not, and go on to the caller.
        switch (failure.cause()) {
            case Cause::Cancelled: {
                PackageCheck cancelled;
                cancelled.package = package;
                cancelled.cancelled = true;
                cancelled.refusal = failure;
                cancelled.warnings.push_back(
                    {WarningCode::Cancelled, "The check of " + package.filename().string() +
                                                 " was cancelled; nothing was installed."});
                cancelled.verdict = Verdict::Refuse;
                return cancelled;
            }
            case Cause::NotAnExtension:
            case Cause::NameTooLong:
            case Cause::BadPackage:
            case Cause::OutsideConfinement:
            case Cause::NothingToInstall:
            case Cause::NoExtensionsFolder:
            case Cause::NoSpace:
            case Cause::NotFound: {
                PackageCheck refused;
                refused.package = package;
                refused.refusal = failure;
                // The signature is the package's own, whatever this machine makes of it; a package
                // that is missing or finds no room cannot be read for it again.
                if (failure.cause() != Cause::NotFound && failure.cause() != Cause::NoSpace) {
                    refused.signature = signatureOfRefused(package);
                }
                refused.warnings.push_back({WarningCode::Refused, failure.message(), failure.details()});
                refused.verdict = Verdict::Refuse;
                return refused;
            }
            default:
                throw;
        }
    }
    return judgePlan(plan, LoadMachine{readHostCatalogue(folders, ""), debugModeOrOff(folders),
                                       readInstalledExtensions(folders, VendorExtensions::Shown)});
}

}  // namespace plugwell
