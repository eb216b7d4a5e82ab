#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "install/InstallPlan.h"
#include "zip/ExtractionProgress.h"

namespace plugwell {

// Works a package out into an InstallPlan: extracts it (and the packages it carries) into the
// workspace, reads manifests and descriptors, and decides every item's place.
class Planner {
public:
    // Asked for each descriptor before its entries are planned; false declines the install.
    using Approver = std::function<bool(const std::filesystem::path& descriptor, ExtensionDetails& details)>;

    // `progress` (may be null) watches every extraction, nested packages' included, as one.
    Planner(const WellKnownFolders& folders, Scope scope, TemporaryFolder& workspace, InstallPlan& plan,
            Approver approve, ExtractionProgress* progress = nullptr);

    // A package: its top-level descriptors, or the extension it is. False when declined.
    bool planPackage(const std::filesystem::path& package, const std::string& identifier);
    // One descriptor in an extracted package. False when declined.
    bool planDescriptor(const std::filesystem::path& descriptor);
    // Adds the warnings that sum the plan up.
    void finish();

private:
    std::filesystem::path extract(const std::filesystem::path& package, const std::string& name);
    void planExtension(const std::filesystem::path& folder, const std::filesystem::path& package,
                       const std::string& name);
    void mergeFolder(const std::filesystem::path& source, const std::filesystem::path& destination,
                     const std::optional<std::filesystem::path>& hostFolder,
                     const std::string& descriptorName);
    void place(const std::filesystem::path& source, const std::filesystem::path& destination,
               const std::optional<std::filesystem::path>& hostFolder, const std::string& descriptorName);

    const WellKnownFolders& m_folders;
    Scope m_scope;
    TemporaryFolder& m_workspace;
    InstallPlan& m_plan;
    Approver m_approve;
    std::vector<SkippedEntry> m_pendingSkips;
    int m_depth = 0;
    ExtractionProgress* m_progress;
    std::uint64_t m_bytesBefore = 0;  // declared bytes of the extractions already done
};

}  // namespace plugwell
