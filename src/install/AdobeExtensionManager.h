#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/AdobeApp.h"
#include "catalogue/AdobeExtension.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "platform/CommandScript.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Discovers hosts and extensions, builds install scripts and removes extensions.
// Holds no state of its own beyond where to look and how to run privileged scripts.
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

    // Removes an extension folder: directly, else through the privileged runner; the outcome
    // goes to `reporter`.
    virtual void Uninstall(const std::optional<std::filesystem::path>& folder, RemovalReporter& reporter);
    // Deletes a folder tree, files before subfolders at every level, never following a link.
    // Returns 0 or the first error code (an errno value).
    static int DeleteEntireFolder(const std::optional<std::filesystem::path>& folder, bool continueAfterError);

    // Destination tokens.
    virtual std::string ResolveTokens(const std::string& path, const std::optional<std::filesystem::path>& hostFolder,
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
