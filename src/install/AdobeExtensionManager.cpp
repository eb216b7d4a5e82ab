#include "install/AdobeExtensionManager.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The window asked about the check's reasons in its summary before installing.
class AskedBefore : public InstallPrompter {
public:
    explicit AskedBefore(InstallPrompter& prompter) : m_prompter(prompter) {}
    bool Approve(ExtensionDetails& details) override { return m_prompter.Approve(details); }
    bool confirmRisks(const std::vector<std::string>&) override { return true; }

private:
    InstallPrompter& m_prompter;
};

}  // namespace

AdobeExtensionManager::AdobeExtensionManager(WellKnownFolders folders, PrivilegedRunner* runner)
    : m_runner(runner), m_engine(std::move(folders), runner) {}

std::vector<AdobeApp> AdobeExtensionManager::GetApplications(const std::string& filter) const {
    return m_engine.hosts(filter);
}

std::vector<AdobeExtension> AdobeExtensionManager::installedExtensions(VendorExtensions vendor) const {
    return m_engine.extensions(vendor);
}

Outcome AdobeExtensionManager::Remove(const fs::path& folder) {
    return m_engine.remove(folder);
}

Outcome AdobeExtensionManager::Install(const fs::path& package, const std::string&,
                                       InstallPrompter& prompter) {
    return m_engine.install(m_engine.check(package, Scope::System), prompter);
}

Outcome AdobeExtensionManager::Install(const PackageCheck& check, TemporaryFolder& workspace,
                                       InstallPrompter& prompter) {
    AskedBefore asked(prompter);
    return PackageInstaller(m_engine.folders(), m_runner).installChecked(check, workspace, asked);
}

PackageCheck AdobeExtensionManager::Check(const fs::path& package, Scope scope, TemporaryFolder& workspace,
                                          ExtractionProgress* progress) const {
    return checkPackage(m_engine.folders(), package, scope, workspace, progress);
}

}  // namespace plugwell
