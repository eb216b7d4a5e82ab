#include "install/Engine.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <utility>

#include "install/TransactionRecovery.h"

#include "catalogue/HostCatalogue.h"
#include "install/CepLog.h"
#include "install/Disabling.h"
#include "install/ExtensionLock.h"
#include "install/InstallRecord.h"
#include "install/PackageInstaller.h"
#include "install/PathRules.h"
#include "install/RecordCheck.h"
#include "install/RecordedRemoval.h"
#include "install/Removal.h"
#include "install/Unpacking.h"
#include "platform/ProcessLife.h"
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
    return loadMachine(extensions(VendorExtensions::Shown));
}

LoadMachine Engine::loadMachine(std::vector<AdobeExtension> installed) const {
    return {hosts(), debugModeOrOff(m_folders), std::move(installed), m_folders};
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
        // Read in place: the plan's sources lie where the install will unpack them (a private
        // folder named like this one).
        checked.m_check =
            checkPackage(m_folders, package, scope, m_folders.temporary / "plugwell-XXXXXX", progress);
        // Whether a copy of the same version is intact is judged against its files, so only a
        // package that would reinstall is unpacked here, and only where there is something to judge
        // by: an install record, or a signature. Without either it stays a reinstall.
        const auto judgeable = [this](const CheckedExtension& e) {
            if (e.change != VersionChange::Reinstall || !e.planned.installed) {
                return false;
            }
            const InstalledCopy& installed = *e.planned.installed;
            return existsHere(recordFile(m_folders, installed.scope, e.planned.manifest.bundleId)) ||
                   existsHere(installed.path / kSignatureFile);
        };
        if (!checked.m_check.refusal && !checked.m_check.cancelled &&
            std::any_of(checked.m_check.extensions.begin(), checked.m_check.extensions.end(), judgeable)) {
            return checkToInstall(package, scope, progress);
        }
    } catch (const std::exception& error) {
        // Not even readable: told in the install's own words, and the reader's code kept for
        // those who report it.
        if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) {
            checked.m_damage = ReaderFailure{archive->errorNumber(), archive->message()};
        }
        checked.m_failure = PackageInstaller::failureOf(package, error);
        checked.m_check = PackageCheck();
    }
    return checked;
}

std::shared_ptr<TemporaryFolder> Engine::newWorkspace(Scope scope) const {
    // The user's own installs unpack beside the extensions folder they go to, on its disk, so
    // that putting them in place is a rename wherever the temporary folder lies. The name is one
    // a transaction gives its staged items, so discovery skips it and the next install beside it
    // deletes it should this process die with it there. The administrator's script reads only
    // from the private temporary folder, which no other user can enter (an install as root too).
    if (scope == Scope::User) {
        std::random_device random;
        char token[9];
        std::snprintf(token, sizeof token, "%08x", static_cast<unsigned>(random()));
        const std::string prefix =
            ".plugwell-new-" + std::to_string(currentProcessId()) + "-" + token + "-work";
        try {
            const fs::path beside = m_folders.extensionsFolder(scope);
            if (existsHere(beside)) {
                return std::make_shared<TemporaryFolder>(beside, prefix);
            }
        } catch (const std::exception&) {
            // Not writable there: the temporary folder serves, with a copy for the swap.
        }
    }
    return std::make_shared<TemporaryFolder>(m_folders.temporary);
}

CheckedPackage Engine::checkToInstall(const fs::path& package, Scope scope,
                                      ExtractionProgress* progress) const {
    CheckedPackage checked(package);
    try {
        // The record's digest of the package is taken on another core while the walk unpacks it.
        checked.m_packageDigest = std::make_shared<PackageDigest>(package);
        checked.m_workspace = newWorkspace(scope);
        checked.m_check =
            checkPackage(m_folders, package, scope, checked.m_workspace->path(), progress, true);
        if (!checked.m_check.refusal && !checked.m_check.cancelled &&
            checked.m_check.verdict != Verdict::Refuse) {
            // The packages inside it too: an intact copy is judged against the very files that
            // would replace it.
            unpackPlan(checked.m_check.plan, *checked.m_workspace);
            judgeReinstalls(m_folders, hosts(), checked.m_check);
        }
    } catch (const std::exception& error) {
        if (const auto* archive = dynamic_cast<const ArchiveError*>(&error)) {
            checked.m_damage = ReaderFailure{archive->errorNumber(), archive->message()};
        }
        checked.m_failure = PackageInstaller::failureOf(package, error);
        checked.m_check = PackageCheck();
        checked.m_workspace.reset();
        checked.m_packageDigest.reset();
    }
    return checked;
}

Outcome Engine::install(CheckedPackage checked, InstallPrompter& prompter) const {
    if (checked.m_failure) {
        return *checked.m_failure;
    }
    PackageCheck& check = checked.m_check;
    std::shared_ptr<TemporaryFolder> workspace = std::move(checked.m_workspace);
    try {
        if (!workspace) {
            workspace = newWorkspace(check.plan.scope);
        }
        // Unpacked once, only for an install that can go ahead.
        if (!check.cancelled && check.verdict != Verdict::Refuse) {
            unpackPlan(check.plan, *workspace);
        }
    } catch (const std::exception& error) {
        return PackageInstaller::failureOf(checked.package(), error);
    }
    if (check.plan.packageSha256.empty() && checked.m_packageDigest) {
        check.plan.packageSha256 = checked.m_packageDigest->result();
    } else if (check.plan.packageSha256.empty()) {
        try {
            check.plan.packageSha256 = fileSha256(checked.package());
        } catch (const Failure&) {
            // The record says so by an empty digest; the install does not depend on it.
        }
    }
    PackageInstaller installer(m_runner, &m_folders, hostFoldersOf(hosts()));
    installer.setLockWait(m_lockWait);
    return installer.installChecked(check, *workspace, prompter, checked.m_reinstall);
}

Outcome Engine::remove(const fs::path& folder) const {
    std::optional<ExtensionLocks> locks;
    try {
        if (const std::optional<ExtensionScope> scope = scopeOfFolder(m_folders, folder)) {
            locks.emplace(m_folders, *scope, std::vector<std::string>{bundleIdInFolder(folder)}, m_lockWait);
        }
    } catch (const Failure& failure) {
        return Outcome::from(failure);
    }
    return removeInstalled(m_folders, m_runner, folder, hostFoldersOf(hosts()));
}

std::optional<InstallRecord> Engine::installRecord(const AdobeExtension& extension) const {
    if (!extension.path) {
        return std::nullopt;
    }
    return installRecord(extension, hosts());
}

std::optional<InstallRecord> Engine::installRecord(const AdobeExtension& extension,
                                                   const std::vector<AdobeApp>& hosts) const {
    if (!extension.path || !existsHere(recordFile(m_folders, extension.scope, extension.bundleId))) {
        return std::nullopt;
    }
    RecordRead read = readRecord(m_folders, extension.scope, extension.bundleId, hostFoldersOf(hosts));
    const RecordedItem* folder = read.record ? read.record->extensionItem() : nullptr;
    // A disabled copy is recorded where it was installed, and goes back there.
    const fs::path installed = extension.path->parent_path().lexically_normal() ==
                                       disabledFolder(m_folders, extension.scope).lexically_normal()
                                   ? m_folders.extensionsFolder(extension.scope) / extension.path->filename()
                                   : *extension.path;
    if (folder == nullptr || folder->path.lexically_normal() != installed.lexically_normal()) {
        return std::nullopt;
    }
    return std::move(read.record);
}

Outcome Engine::move(const fs::path& folder, bool enable) const {
    std::optional<ExtensionLocks> locks;
    try {
        for (const ExtensionScope scope : {ExtensionScope::System, ExtensionScope::User}) {
            const fs::path holder =
                enable ? disabledFolder(m_folders, scope) : m_folders.extensionsFolder(scope);
            if (!locks && folder.parent_path().lexically_normal() == holder.lexically_normal()) {
                locks.emplace(m_folders, scope, std::vector<std::string>{bundleIdInFolder(folder)},
                              m_lockWait);
            }
        }
    } catch (const Failure& failure) {
        return Outcome::from(failure);
    }
    return moveExtension(m_folders, m_runner, folder, enable);
}

Outcome Engine::disable(const fs::path& folder) const {
    return move(folder, false);
}

Outcome Engine::enable(const fs::path& folder) const {
    return move(folder, true);
}

std::vector<AdobeExtension> Engine::disabledExtensions() const {
    return readDisabledExtensions(m_folders);
}

FoundExtensions Engine::findDisabled(const std::string& idOrFolder,
                                     std::optional<ExtensionScope> scope) const {
    return findDisabledExtension(m_folders, idOrFolder, scope);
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
