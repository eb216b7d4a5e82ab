#include "install/AdobeExtensionManager.h"

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/HostCatalogue.h"
#include "install/DestinationTokens.h"
#include "install/Removal.h"

namespace plugwell {
namespace fs = std::filesystem;

AdobeExtensionManager::AdobeExtensionManager(WellKnownFolders folders, PrivilegedRunner* runner)
    : m_folders(std::move(folders)), m_runner(runner) {}

std::vector<AdobeApp> AdobeExtensionManager::GetApplications(const std::string& filter) const {
    return readHostCatalogue(m_folders, filter);
}

std::vector<AdobeExtension> AdobeExtensionManager::GetExtensions() const {
    return readExtensionCatalogue(m_folders);
}

std::vector<AdobeExtension> AdobeExtensionManager::installedExtensions(VendorExtensions vendor) const {
    return readInstalledExtensions(m_folders, vendor);
}

Outcome AdobeExtensionManager::Remove(const fs::path& folder) {
    return removeExtension(m_folders, m_runner, folder);
}

void AdobeExtensionManager::Uninstall(const std::optional<fs::path>& folder, RemovalReporter& reporter) {
    reporter.report(Remove(folder.value_or(fs::path())));
}

int AdobeExtensionManager::DeleteEntireFolder(const std::optional<fs::path>& folder,
                                              bool continueAfterError) {
    return folder ? deleteFolderTree(*folder, continueAfterError) : 0;
}

CommandScript AdobeExtensionManager::InstallScript(const fs::path& package, const std::string& identifier,
                                                   InstallSession& session) const {
    return PackageInstaller(m_folders, m_runner).installScript(package, identifier, session);
}

Outcome AdobeExtensionManager::Install(const fs::path& package, const std::string& identifier,
                                       InstallPrompter& prompter) {
    return Install(package, identifier, prompter, Scope::System);
}

Outcome AdobeExtensionManager::Install(const fs::path& package, const std::string& identifier,
                                       InstallPrompter& prompter, Scope scope) {
    return PackageInstaller(m_folders, m_runner).install(package, identifier, prompter, scope);
}

Outcome AdobeExtensionManager::Install(const InstallPlan& plan, TemporaryFolder& workspace,
                                       InstallPrompter& prompter) {
    return PackageInstaller(m_folders, m_runner).installPlan(plan, workspace, prompter);
}

Outcome AdobeExtensionManager::Install(const PackageCheck& check, TemporaryFolder& workspace,
                                       InstallPrompter& prompter) {
    return PackageInstaller(m_folders, m_runner).installChecked(check, workspace, prompter);
}

InstallPlan AdobeExtensionManager::Plan(const fs::path& package, const std::string& identifier, Scope scope,
                                        TemporaryFolder& workspace, ExtractionProgress* progress) const {
    return planInstall(m_folders, package, identifier, scope, workspace, progress);
}

PackageCheck AdobeExtensionManager::Check(const fs::path& package, Scope scope, TemporaryFolder& workspace,
                                          ExtractionProgress* progress) const {
    return checkPackage(m_folders, package, scope, workspace, progress);
}

CommandScript AdobeExtensionManager::processMXI(const fs::path& descriptor, InstallSession& session) const {
    return PackageInstaller(m_folders, m_runner).descriptorScript(descriptor, session);
}

std::string AdobeExtensionManager::ResolveTokens(const std::string& path,
                                                 const std::optional<fs::path>& hostFolder,
                                                 const std::string& products) const {
    return DestinationTokens(m_folders).resolve(path, hostFolder, products);
}

void AdobeExtensionManager::PathTokenizer(std::string& path, std::string_view token,
                                          const std::optional<fs::path>& folder) const {
    DestinationTokens::replaceToken(path, token, folder);
}

fs::path AdobeExtensionManager::getDestination(const std::string& path, const std::string& products,
                                               const std::optional<fs::path>& hostFolder) const {
    return DestinationTokens(m_folders).destination(path, products, hostFolder);
}

}  // namespace plugwell
