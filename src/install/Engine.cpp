#include "install/Engine.h"
#include "install/TransactionRecovery.h"

#include <utility>

#include "catalogue/HostCatalogue.h"
#include "install/CepLog.h"
#include "install/PackageInstaller.h"
#include "install/Removal.h"
#include "signature/VerifySignature.h"
#include "zip/ArchiveError.h"

namespace plugwell {
namespace fs = std::filesystem;

Engine::Engine(WellKnownFolders folders, PrivilegedRunner* runner)
    : m_folders(std::move(folders)), m_runner(runner) {}

std::vector<AdobeApp> Engine::hosts(const std::string& product) const {
    return readHostCatalogue(m_folders, product);
}

std::vector<AdobeExtension> Engine::extensions(VendorExtensions vendor) const {
    return readInstalledExtensions(m_folders, vendor);
}

FoundExtensions Engine::find(const std::string& idOrFolder, std::optional<ExtensionScope> scope) const {
    return findExtension(m_folders, idOrFolder, scope);
}

SignatureReport Engine::signatureOf(const AdobeExtension& extension) const {
    SignatureReport unreadable;
    unreadable.status = SignatureStatus::Invalid;
    if (!extension.path) {
        unreadable.reason = "the extension has no folder";
        return unreadable;
    }
    try {
        return verifySignature(*extension.path);
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        unreadable.reason = failure.details().empty() ? failure.message() : failure.details();
        return unreadable;
    }
}

LoadMachine Engine::loadMachine() const {
    return {hosts(), debugModeOrOff(m_folders), extensions(VendorExtensions::Shown)};
}

std::vector<Diagnosis> Engine::diagnose(const std::string& idOrFolder, VendorExtensions vendor) const {
    return diagnoseFolders(m_folders, loadMachine(), idOrFolder, vendor);
}

LoadVerdict Engine::loadsOf(const AdobeExtension& extension, const SignatureReport& signature,
                            const LoadMachine& machine) const {
    return judgeInstalled(extension, signature, machine);
}

std::vector<LoadFix> Engine::folderFixes(const std::vector<Diagnosis>& diagnoses) const {
    return folderFixesFor(diagnoses);
}

std::optional<LoadFix> Engine::debugModeFix(const std::vector<Diagnosis>& diagnoses) const {
    return debugModeFixFor(diagnoses);
}

Outcome Engine::fix(const LoadFix& fix) const {
    if (fix.kind != LoadFix::Kind::DebugMode) {
        return carryOutFolderFix(m_folders, m_runner, fix);
    }
    try {
        setDebugMode(fix.csxs, true);
        return Outcome::success("Debug mode is on for the CEP versions it was needed for.");
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        return Outcome::failed(failure.cause(), "Debug mode could not be switched on; nothing was changed.",
                               failure.message());
    }
}

std::vector<std::string> Engine::cepLogLines(const AdobeApp& host, int cepMajor, const std::string& bundleId,
                                             std::size_t count) const {
    return logLinesNaming(cepLogFile(m_folders.userLibrary, cepMajor, host.signature), bundleId, count);
}

CheckedPackage Engine::check(const fs::path& package, Scope scope, ExtractionProgress* progress) const {
    CheckedPackage checked(package);
    try {
        checked.m_workspace = std::make_unique<TemporaryFolder>(m_folders.temporary);
        checked.m_check = checkPackage(m_folders, package, scope, *checked.m_workspace, progress);
    } catch (const std::exception& error) {
        // Not even readable: told in the install's own words, and the reader's code kept for
        // those who report it.
        if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) {
            checked.m_damage = ReaderFailure{archive->errorNumber(), archive->message()};
        }
        checked.m_failure = PackageInstaller::failureOf(package, error);
        checked.m_check = PackageCheck();
        checked.m_workspace.reset();
    }
    return checked;
}

Outcome Engine::install(CheckedPackage checked, InstallPrompter& prompter) const {
    // Held here, so the workspace is gone by the time the outcome is told.
    const CheckedPackage used = std::move(checked);
    if (used.m_failure) {
        return *used.m_failure;
    }
    return PackageInstaller(m_runner).installChecked(used.m_check, *used.m_workspace, prompter);
}

Outcome Engine::remove(const fs::path& folder) const {
    return removeExtension(m_folders, m_runner, folder);
}

PackageInspection Engine::inspect(const fs::path& package) const {
    return inspectPackage(package);
}

std::vector<Warning> Engine::finishInterruptedInstalls() const {
    std::vector<fs::path> folders = {m_folders.extensionsFolder()};
    try {
        folders.push_back(m_folders.safeUserExtensionsFolder());
    } catch (const Failure&) {
        // A user folder that is not safe to use is not changed; listing it says why.
    }
    std::vector<Warning> warnings;
    for (const fs::path& folder : folders) {
        for (std::string& done : finishInterruptedTransactions(folder)) {
            warnings.push_back({WarningCode::Interrupted, std::move(done)});
        }
    }
    return warnings;
}

std::vector<DebugModeState> Engine::debugMode() const {
    return PlayerDebugMode::forFolders(m_folders)->states();
}

void Engine::setDebugMode(bool on) const {
    PlayerDebugMode::forFolders(m_folders)->setAll(on);
}

void Engine::setDebugMode(const std::vector<int>& csxs, bool on) const {
    PlayerDebugMode::forFolders(m_folders)->setVersions(csxs, on);
}

LintReport Engine::lint(const fs::path& folderOrPackage) const {
    std::error_code error;
    if (fs::is_directory(folderOrPackage, error))
        return lintFolder(folderOrPackage);
    return lintPackage(folderOrPackage, m_folders.temporary);
}

PackReport Engine::pack(const PackRequest& request) const {
    return packFolder(request);
}

MadeCertificate Engine::makeCertificate(const CertificateRequest& request, const std::string& password,
                                        const fs::path& output) const {
    return writeSigningCertificate(request, password, output);
}

}  // namespace plugwell
