#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/ExtensionCatalogue.h"
#include "install/CheckedPackage.h"
#include "install/FindExtension.h"
#include "install/InstallPrompter.h"
#include "install/InstallRecord.h"
#include "install/Lint.h"
#include "install/LoadDiagnosis.h"
#include "install/LoadFixes.h"
#include "install/Outcome.h"
#include "install/PackageInspection.h"
#include "install/Packing.h"
#include "install/Reports.h"
#include "platform/PlayerDebugMode.h"
#include "platform/WellKnownFolders.h"
#include "signature/VerifySignature.h"

namespace plugwell {

class PrivilegedRunner;

// The one face the front ends use for everything they do with hosts, extensions and packages.
// Each call hands on to the unit that does the job (the host and extension catalogues, the check,
// the installer, removal, the signature verifier, the entry walk); the engine keeps no state
// beyond where to look and how to run privileged scripts.
// `diagnose` and `loadsOf` hand on to the catalogue's one load model (catalogue/LoadModel.h).
class Engine {
public:
    // `runner` (may be null) runs what needs administrator rights; without one, only the user's
    // own folder can be changed.
    Engine(WellKnownFolders folders, PrivilegedRunner* runner);
    virtual ~Engine() = default;

    const WellKnownFolders& folders() const { return m_folders; }

    // How long install, remove, disable and enable wait for another run that changes the same
    // extension (a lock beside the install records) before they fail with Cause::Busy.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    // The hosts read from the catalogue files, in discovery order; `product` keeps those of one
    // product word ("" for all).
    std::vector<AdobeApp> hosts(const std::string& product = {}) const;
    // The installed extensions of both scopes, the shared folder's first, each carrying its scope.
    std::vector<AdobeExtension> extensions(VendorExtensions vendor) const;
    // An installed extension by bundle id, else by folder name; in both scopes, or in `scope` only.
    FoundExtensions find(const std::string& idOrFolder,
                         std::optional<ExtensionScope> scope = std::nullopt) const;
    // The signature of an installed extension, verified from its folder as it is now, so a change
    // made after the install shows as tampered. A folder that cannot be read is `invalid`.
    SignatureReport signatureOf(const AdobeExtension& extension) const;

    // While the returned scope lives (a listing of many copies), a signature file met again byte
    // for byte is judged once; every file is still hashed each time.
    SignatureMemo rememberSignatures() const { return {}; }

    // The install record of an installed copy, when there is a usable one that describes its
    // folder (install/InstallRecord.h); a record that cannot be used counts as none.
    std::optional<InstallRecord> installRecord(const AdobeExtension& extension) const;
    // The same, with the hosts already read (the load machine's), for a listing of many copies.
    std::optional<InstallRecord> installRecord(const AdobeExtension& extension,
                                               const std::vector<AdobeApp>& hosts) const;

    // What the load model needs of this machine: the hosts, the debug-mode switches and every
    // installed copy of both scopes (vendor-owned ones too, which can hold a bundle id as well).
    LoadMachine loadMachine() const;
    // The same with the installed copies already read (`extensions(VendorExtensions::Shown)`).
    LoadMachine loadMachine(std::vector<AdobeExtension> installed) const;
    // Whether each installed folder of both scopes (or the one whose bundle id or folder name is
    // `idOrFolder`, when not empty) loads in each installed host it names, why not, and the fix;
    // folders that hold no readable extension too. `vendor` as in `extensions`.
    std::vector<Diagnosis> diagnose(const std::string& idOrFolder, VendorExtensions vendor) const;
    // The same verdict for one installed copy whose signature `signatureOf` gave.
    LoadVerdict loadsOf(const AdobeExtension& extension, const SignatureReport& signature,
                        const LoadMachine& machine) const;

    // The safe fixes for what `diagnose` found (install/LoadFixes.h): the folder fixes first; the
    // debug-mode one is best asked for on a diagnosis made after them.
    std::vector<LoadFix> folderFixes(const std::vector<Diagnosis>& diagnoses) const;
    std::optional<LoadFix> debugModeFix(const std::vector<Diagnosis>& diagnoses) const;
    // Carries out one fix: debug mode for its versions (all or none), a folder through the
    // install transaction (the shared folder through the runner). Never throws.
    Outcome fix(const LoadFix& fix) const;

    // The last `count` lines of the host's CEP log (for CEP version `cepMajor`) that name the bundle
    // id; none when there is no such log.
    std::vector<std::string> cepLogLines(const AdobeApp& host, int cepMajor, const std::string& bundleId,
                                         std::size_t count) const;

    // check, install and remove are virtual so that a front end's tests can stand in an outcome.

    // What installing the package into `scope` would do here, and whether to: the package is
    // unpacked once, into a private workspace the result keeps. Changes nothing else. `progress`
    // (may be null) watches the unpacking and may cancel it (the result is then cancelled). A
    // package that cannot be read at all comes back with `failure`.
    virtual CheckedPackage check(const std::filesystem::path& package, Scope scope,
                                 ExtractionProgress* progress = nullptr) const;
    // The same for an install that follows: the package is unpacked into a private workspace by
    // the very walk that reads it, so the install reads it no more.
    CheckedPackage checkToInstall(const std::filesystem::path& package, Scope scope,
                                  ExtractionProgress* progress = nullptr) const;
    // Installs what `checked` judged, using it up (its workspace is gone when this returns). A
    // refused check fails with the refusal's cause; a verdict of ask puts the check's reasons to
    // `prompter` once; then each descriptor's information and license are asked once; then one
    // transaction installs it. Never throws: the Outcome tells what happened.
    virtual Outcome install(CheckedPackage checked, InstallPrompter& prompter) const;
    // Removes an extension folder of either scope: directly, else (shared folder only) through the
    // runner. Never throws.
    virtual Outcome remove(const std::filesystem::path& folder) const;

    // Moves an installed extension folder (either scope) out of the folder hosts read, into
    // Library/Application Support/Plugwell/Disabled of its scope (install/Disabling.h), or a
    // disabled one back. Never throws.
    Outcome disable(const std::filesystem::path& folder) const;
    Outcome enable(const std::filesystem::path& folder) const;
    // The disabled extensions of both scopes, the shared folder's first.
    std::vector<AdobeExtension> disabledExtensions() const;
    // A disabled extension by bundle id, else by folder name; in both scopes, or in `scope` only.
    FoundExtensions findDisabled(const std::string& idOrFolder,
                                 std::optional<ExtensionScope> scope = std::nullopt) const;

    // Walks the whole package as extraction would, decoding every entry, and writes nothing. A
    // damaged archive ends in the inspection's `failure`; a file that cannot be opened raises a
    // Failure.
    PackageInspection inspect(const std::filesystem::path& package) const;

    // For panel developers (install/Lint.h, install/Packing.h): what to fix in a folder about to
    // be packed, or in a package (unpacked in the temporary folder); packing a folder into a
    // signed package; a self-signed signing certificate. Each raises a Failure that says what
    // went wrong.
    LintReport lint(const std::filesystem::path& folderOrPackage) const;
    PackReport pack(const PackRequest& request) const;
    MadeCertificate makeCertificate(const CertificateRequest& request, const std::string& password,
                                    const std::filesystem::path& output) const;

    // Finishes or undoes what installs stopped half-way (a killed process, a machine switched off)
    // left in the extensions folders this process may change, and says what it did. Front ends
    // call it before they list, check, install or remove.
    std::vector<Warning> finishInterruptedInstalls() const;

    // The switch that lets hosts load unsigned extensions, for each CEP version.
    std::vector<DebugModeState> debugMode() const;
    void setDebugMode(bool on) const;
    // The same for the CEP versions `csxs` only, all or none; the others stay as they are.
    void setDebugMode(const std::vector<int>& csxs, bool on) const;

private:
    Outcome move(const std::filesystem::path& folder, bool enable) const;
    // The private folder an install into `scope` unpacks in (see Engine.cpp).
    std::shared_ptr<TemporaryFolder> newWorkspace(Scope scope) const;

    WellKnownFolders m_folders;
    PrivilegedRunner* m_runner = nullptr;
    std::chrono::milliseconds m_lockWait{10000};
};

}  // namespace plugwell
