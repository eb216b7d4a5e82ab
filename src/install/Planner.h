#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "install/DescriptorReader.h"
#include "install/InstallPlan.h"
#include "install/StartSignal.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "zip/ExtractionProgress.h"

namespace plugwell {

// Works a package out into an InstallPlan: reads it (and the packages it carries) in place, as
// extraction into the workspace would lay it out, reads manifests and descriptors, and decides
// every item's place. Nothing is written: the plan's sources are where the install unpacks them. Asks
// nothing: each descriptor's information and license go into the plan's approvals, asked once at install
// time.
class Planner {
public:
    // `progress` (may be null) watches every extraction, nested packages' included, as one.
    Planner(const WellKnownFolders& folders, Scope scope, const std::filesystem::path& workspace,
            InstallPlan& plan, ExtractionProgress* progress = nullptr, bool unpack = false);

    // A package: its top-level descriptors, or the extension it is.
    void planPackage(const std::filesystem::path& package, const std::string& identifier);
    // One descriptor in a package read by planPackage, or in a folder on disk.
    void planDescriptor(const std::filesystem::path& descriptor);
    // Adds the warnings that sum the plan up.
    void finish();

private:
    // An item of a package read in place: its contents and its path there.
    struct Located {
        const PKZip::ArchiveTree* contents;
        std::string path;
        const PKZip::TreeItem* item;  // null when there is none
    };
    std::optional<Located> locate(const std::filesystem::path& path) const;
    bool existsIn(const std::filesystem::path& path) const;
    bool isFolderIn(const std::filesystem::path& path) const;
    std::vector<std::filesystem::path> childrenOf(const std::filesystem::path& folder) const;
    std::shared_ptr<const PKZip::ArchiveTree> readPackage(const std::filesystem::path& package);
    std::optional<std::filesystem::path> manifestIn(const std::filesystem::path& folder) const;
    Manifest readManifestAt(const std::filesystem::path& file) const;
    InstallDescriptor readDescriptorAt(const std::filesystem::path& file) const;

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
    std::filesystem::path m_workspace;
    unsigned m_extractions = 0;
    // The package itself is unpacked into the workspace by the walk that reads it.
    bool m_unpack = false;
    // Where a nested package too large to hold in memory is written, made when first needed.
    std::shared_ptr<TemporaryFolder> m_spill;
    InstallPlan& m_plan;
    int m_depth = 0;
    ExtractionProgress* m_progress;
    std::uint64_t m_bytesBefore = 0;  // declared bytes of the extractions already done
    // Given once the package's walk is under way (see extract); null without a signature to check.
    std::shared_ptr<StartSignal> m_walkStarted;
};

// Reads the package in place and works out the plan, with its sources in `workspace` (where
// nothing is written). Asks nothing and changes nothing. `identifier` names the extension folder of a plain
// package that is not installed yet (empty: the package's file name). Throws a Failure with a message for a
// package that cannot be installed (an ArchiveError for one that cannot be read). `progress` (may be null) is
// told of every entry read, nested packages' included; when it is cancelled a Failure with the cause
// Cancelled is raised.
InstallPlan planInstall(const WellKnownFolders& folders, const std::filesystem::path& package,
                        const std::string& identifier, Scope scope, const std::filesystem::path& workspace,
                        ExtractionProgress* progress = nullptr, bool unpack = false);
InstallPlan planInstall(const WellKnownFolders& folders, const std::filesystem::path& package,
                        const std::string& identifier, Scope scope, TemporaryFolder& workspace,
                        ExtractionProgress* progress = nullptr);

}  // namespace plugwell
