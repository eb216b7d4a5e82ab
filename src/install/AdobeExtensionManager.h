#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "catalogue/ExtensionCatalogue.h"
#include "install/Engine.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "install/PackageCheck.h"
#include "install/PackageInstaller.h"
#include "platform/CommandScript.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Remains only for the app until it moves to the Engine, then goes: what the windows still call.
class AdobeExtensionManager {
public:
    explicit AdobeExtensionManager(WellKnownFolders folders, PrivilegedRunner* runner = nullptr);
    virtual ~AdobeExtensionManager() = default;

    const WellKnownFolders& folders() const { return m_engine.folders(); }
    PrivilegedRunner* runner() const { return m_runner; }

    // Hosts read from the catalogue files; `filter` is a product word ("" for all).
    virtual std::vector<AdobeApp> GetApplications(const std::string& filter) const;
    // Extensions of both scopes, the shared folder's first, each record carrying its scope.
    std::vector<AdobeExtension> installedExtensions(VendorExtensions vendor) const;

    // Removes an extension folder of either scope (Engine::remove). Never throws.
    virtual Outcome Remove(const std::filesystem::path& folder);

    // Checks and installs a package as the Engine does; `identifier` is not used. Kept because the
    // app's tests stand in for it.
    virtual Outcome Install(const std::filesystem::path& package, const std::string& identifier,
                            InstallPrompter& prompter);
    // Installs what a check (Check, in `workspace`) judged. The window has put the check's summary
    // to the user before, so a verdict of ask goes ahead; a cancelled or refused check installs
    // nothing. Never throws.
    virtual Outcome Install(const PackageCheck& check, TemporaryFolder& workspace, InstallPrompter& prompter);
    // The check of a package, worked out in `workspace` (see checkPackage).
    PackageCheck Check(const std::filesystem::path& package, Scope scope, TemporaryFolder& workspace,
                       ExtractionProgress* progress = nullptr) const;

private:
    PrivilegedRunner* m_runner = nullptr;
    Engine m_engine;
};

}  // namespace plugwell
