#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/InstallPlan.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "zip/ExtractionProgress.h"

namespace plugwell {

// Works a package out into an InstallPlan: extracts it (and the packages it carries) into the
// workspace, reads manifests and descriptors, and decides every item's place. Asks nothing: each
// descriptor's information and license go into the plan's approvals, asked once at install time.
class Planner {
public:
    // `progress` (may be null) watches every extraction, nested packages' included, as one.
    Planner(const WellKnownFolders& folders, Scope scope, TemporaryFolder& workspace, InstallPlan& plan,
            ExtractionProgress* progress = nullptr);

    // A package: its top-level descriptors, or the extension it is.
    void planPackage(const std::filesystem::path& package, const std::string& identifier);
    // One descriptor in an extracted package.
    void planDescriptor(const std::filesystem::path& descriptor);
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
    int m_depth = 0;
    ExtractionProgress* m_progress;
    std::uint64_t m_bytesBefore = 0;  // declared bytes of the extractions already done
};

// Extracts the package into `workspace` and works out the plan. Asks nothing and changes nothing
// outside the workspace. `identifier` names the extension folder of a plain package that is not
// installed yet (empty: the package's file name). Throws a Failure with a message for a package
// that cannot be installed (an ArchiveError for one that cannot be read). `progress` (may be
// null) is told of every entry extracted, nested packages' included; when it is cancelled the
// workspace is emptied and a Failure with the cause Cancelled is raised.
InstallPlan planInstall(const WellKnownFolders& folders, const std::filesystem::path& package,
                        const std::string& identifier, Scope scope, TemporaryFolder& workspace,
                        ExtractionProgress* progress = nullptr);

}  // namespace plugwell
