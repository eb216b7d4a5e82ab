#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/ExtensionCatalogue.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "install/PackageCheck.h"
#include "install/PackageInstaller.h"
#include "platform/CommandScript.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// The engine's public face: discovers hosts and extensions, installs and removes extensions.
// Each operation hands on to the unit that does the job (HostCatalogue, ExtensionCatalogue,
// PackageInstaller, DestinationTokens, Removal). Holds no state of its own beyond where to look and
// how to run privileged scripts.
class AdobeExtensionManager {
public:
    explicit AdobeExtensionManager(WellKnownFolders folders, PrivilegedRunner* runner = nullptr);
    virtual ~AdobeExtensionManager() = default;

    const WellKnownFolders& folders() const { return m_folders; }
    PrivilegedRunner* runner() const { return m_runner; }

    // Hosts read from the catalogue files; `filter` is a product word ("" for all).
    virtual std::vector<AdobeApp> GetApplications(const std::string& filter) const;
    // Extensions in the shared CEP extensions folder, vendor-owned ones left out.
    virtual std::vector<AdobeExtension> GetExtensions() const;
    // Extensions of both scopes, the shared folder's first, each record carrying its scope.
    std::vector<AdobeExtension> installedExtensions(VendorExtensions vendor) const;

    // Removes an extension folder of either scope: directly, else (shared folder only) through the
    // privileged runner. Never throws.
    virtual Outcome Remove(const std::filesystem::path& folder);
    // Remove, with the outcome told to `reporter`.
    virtual void Uninstall(const std::optional<std::filesystem::path>& folder, RemovalReporter& reporter);
    // Deletes a folder tree, files before subfolders at every level, never following a link.
    // Returns 0 or the first error code (an errno value).
    static int DeleteEntireFolder(const std::optional<std::filesystem::path>& folder,
                                  bool continueAfterError);

    // Extracts the package into the session's workspace and returns the commands that install it:
    // the commands of its top-level descriptor, or those that move it into the extensions folder
    // under `identifier` (or the package's own name when that is empty). Writes nothing outside
    // the workspace; throws for a damaged archive or descriptor, or a name or path that would
    // leave its folder.
    virtual CommandScript InstallScript(const std::filesystem::path& package, const std::string& identifier,
                                        InstallSession& session) const;
    // Builds the script in a private temporary folder, runs it and checks what it left behind.
    // Declining runs nothing. Never throws for a failed install: errors come back as `Failed`
    // with their text, and the temporary folder is gone when it returns.
    virtual Outcome Install(const std::filesystem::path& package, const std::string& identifier,
                            InstallPrompter& prompter);
    // Install into a scope: the user's own extensions folder needs no runner and no password.
    virtual Outcome Install(const std::filesystem::path& package, const std::string& identifier,
                            InstallPrompter& prompter, Scope scope);
    // Installs a plan made earlier in `workspace` (by Plan or planInstall), which must still hold
    // it: asks each descriptor's approval, then installs the workspace's files without reading
    // the package again. Never throws.
    virtual Outcome Install(const InstallPlan& plan, TemporaryFolder& workspace, InstallPrompter& prompter);
    // Installs what a check (checkPackage in `workspace`) judged: a cancelled check comes back
    // Cancelled and a refused one Failed, with nothing asked or run. A verdict of ask is the
    // caller's to put to the user before.
    virtual Outcome Install(const PackageCheck& check, TemporaryFolder& workspace, InstallPrompter& prompter);
    // What installing the package would do, worked out in `workspace`; asks and changes nothing.
    // `progress` (may be null) watches the extraction; a cancel raises a Failure with the cause Cancelled with
    // the workspace emptied.
    InstallPlan Plan(const std::filesystem::path& package, const std::string& identifier, Scope scope,
                     TemporaryFolder& workspace, ExtractionProgress* progress = nullptr) const;
    // The check of a package, worked out in `workspace` (see checkPackage).
    PackageCheck Check(const std::filesystem::path& package, Scope scope, TemporaryFolder& workspace,
                       ExtractionProgress* progress = nullptr) const;
    // The commands of one install descriptor, after the user approved it; empty when declined.
    CommandScript processMXI(const std::filesystem::path& descriptor, InstallSession& session) const;

    // Destination tokens.
    virtual std::string ResolveTokens(const std::string& path,
                                      const std::optional<std::filesystem::path>& hostFolder,
                                      const std::string& products) const;
    void PathTokenizer(std::string& path, std::string_view token,
                       const std::optional<std::filesystem::path>& folder) const;
    std::filesystem::path getDestination(const std::string& path, const std::string& products,
                                         const std::optional<std::filesystem::path>& hostFolder) const;

private:
    WellKnownFolders m_folders;
    PrivilegedRunner* m_runner = nullptr;
};

}  // namespace plugwell
