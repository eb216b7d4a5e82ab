#include "install/PackageCheck.h"

#include <algorithm>

#include "catalogue/HostCatalogue.h"
#include "platform/Text.h"
#include "signature/VerifySignature.h"
#include "zip/ArchiveError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Codes whose warning makes the verdict a refusal, or a question.
constexpr std::string_view kRefusing[] = {"refused", "tampered", "invalid", "cancelled"};
constexpr std::string_view kAsking[] = {"downgrade", "no-compatible-host", "expired", "vendor-id",
                                        "replaces-other"};

template <std::size_t N>
bool listed(const std::string_view (&codes)[N], const std::string& code) {
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

SignatureReport verified(const fs::path& folder, const PKZip::ExtractedDigests* known,
                         const PreparedSignature* prepared = nullptr) {
    try {
        return verifySignature(folder, known, prepared);
    } catch (const fs::filesystem_error& error) {
        SignatureReport report;
        report.status = SignatureStatus::Invalid;
        report.reason = error.code().message();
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

// The warning a signature calls for, if any; `what` names the package or extension.
void warnAboutSignature(const SignatureReport& report, const std::string& what,
                        std::vector<Warning>& warnings) {
    switch (report.status) {
        case SignatureStatus::Valid:
            return;
        case SignatureStatus::Unsigned:
            warnings.push_back({"unsigned", what + " is not signed: hosts load it only with debug mode on."});
            return;
        case SignatureStatus::Expired:
            warnings.push_back({"expired", what + " is signed with a certificate that expired on " +
                                               report.notAfter +
                                               " and carries no timestamp: hosts will refuse to load it."});
            return;
        case SignatureStatus::Tampered: {
            std::string message = what + " was changed after it was signed";
            if (!report.mismatched.empty()) {
                message += "; changed or missing: " + fileList(report.mismatched);
            }
            if (!report.unlisted.empty()) {
                message += "; not signed: " + fileList(report.unlisted);
            }
            warnings.push_back({"tampered", message + "."});
            return;
        }
        case SignatureStatus::Invalid:
            warnings.push_back(
                {"invalid", what + " carries a signature that does not verify" +
                                (report.reason.empty() ? std::string() : ": " + report.reason) + "."});
            return;
    }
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

PackageCheck judgePlan(const InstallPlan& plan, const std::vector<AdobeApp>& hosts) {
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
        check.signature = verified(*root, plan.digests.get(), prepared.get());
        warnAboutSignature(*check.signature, plan.package.filename().string(), signatureWarnings);
    }
    for (const PlannedExtension& planned : plan.extensions) {
        CheckedExtension extension{planned, VersionChange::New, compatibleHosts(planned.manifest, hosts)};
        extension.change =
            versionChange(planned.installed ? std::optional(planned.installed->version) : std::nullopt,
                          planned.manifest.version);
        const std::string name = planned.displayName() + " " + planned.manifest.version;
        if (extension.compatibleHosts.empty()) {
            const std::string wanted = describeHosts(planned.manifest);
            warnings.push_back(
                {"no-compatible-host", wanted.empty() ? name + " names no host application in its manifest."
                                                      : "No installed host application fits " + name +
                                                            ": it is for " + wanted + "."});
        }
        if (startsWithIgnoringCase(planned.manifest.bundleId, "com.adobe")) {
            warnings.push_back(
                {"vendor-id", name + " uses the bundle id " + planned.manifest.bundleId +
                                  ", which belongs to the host vendor; lists of installed "
                                  "extensions hide it by default, and it may replace a vendor's extension."});
        }
        // Extensions carried inside a package are signed on their own; hosts check those signatures.
        if (root && planned.source != *root) {
            warnAboutSignature(verified(planned.source, plan.digests.get()), name, signatureWarnings);
        }
        check.extensions.push_back(std::move(extension));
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
        check.warnings.insert(check.warnings.begin(),
                              {"refused", plan.package.filename().string() +
                                              " installs nothing on this machine: every entry was skipped."});
    }
    check.verdict = verdictOf(check.warnings);
    check.plan = plan;
    return check;
}

PackageCheck checkPackage(const WellKnownFolders& folders, const fs::path& package, Scope scope,
                          TemporaryFolder& workspace, ExtractionProgress* progress) {
    InstallPlan plan;
    try {
        plan = planInstall(folders, package, "", scope, workspace, progress);
    } catch (const OperationCancelled&) {
        PackageCheck cancelled;
        cancelled.package = package;
        cancelled.cancelled = true;
        cancelled.warnings.push_back({"cancelled", "The check of " + package.filename().string() +
                                                       " was cancelled; nothing was installed."});
        cancelled.verdict = Verdict::Refuse;
        return cancelled;
    } catch (const ArchiveError&) {
        throw;
    } catch (const fs::filesystem_error&) {
        throw;
    } catch (const std::exception& error) {
        PackageCheck refused;
        refused.package = package;
        refused.warnings.push_back({"refused", error.what()});
        refused.verdict = Verdict::Refuse;
        return refused;
    }
    return judgePlan(plan, readHostCatalogue(folders, ""));
}

}  // namespace plugwell
