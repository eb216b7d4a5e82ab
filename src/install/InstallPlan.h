#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/ManifestReader.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "signature/VerifySignature.h"
#include "zip/ExtractedDigests.h"
#include "zip/ExtractionProgress.h"

namespace plugwell {

// Where extensions go: the shared folder (administrator rights) or the user's own.
using Scope = ExtensionScope;

// What installing an extension does to the copy of the same bundle id already there.
enum class Change { New, Upgrade, Reinstall, Downgrade };

// "new", "upgrade", "reinstall", "downgrade".
const char* changeWord(Change change);
// Versions compared part by part ("1.10" > "1.9"); missing parts count as 0.
int compareVersions(const std::string& a, const std::string& b);

// The installed copy of a bundle id in the scope being installed to.
struct InstalledCopy {
    std::string version;
    std::filesystem::path path;
    Scope scope = Scope::System;
};

// One extension that lands in an extensions folder.
struct PlannedExtension {
    std::filesystem::path source;  // extracted folder in the workspace
    std::filesystem::path target;  // extensions folder / folder name
    Manifest manifest;
    std::optional<InstalledCopy> installed;

    Change change() const;
    // The manifest's name, else the bundle id.
    std::string displayName() const;
};

// One item a descriptor puts outside the extensions folder.
struct Placement {
    std::filesystem::path source;       // file or folder in the workspace
    std::filesystem::path destination;  // the item's final path (not its parent)
};

// A descriptor entry that installs nothing here, and why in plain words.
struct SkippedEntry {
    std::string source;
    std::string destination;
    std::string reason;
};

// The information dialog of one descriptor, asked before anything runs.
struct DescriptorApproval {
    std::filesystem::path descriptor;
    ExtensionDetails details;
};

// Everything an install would do, worked out in the workspace without asking or changing anything.
struct InstallPlan {
    std::filesystem::path package;
    Scope scope = Scope::System;
    std::vector<DescriptorApproval> approvals;  // one per descriptor, in processing order
    std::vector<PlannedExtension> extensions;   // nested packages of descriptors included
    std::vector<Placement> placements;
    std::vector<SkippedEntry> skipped;
    std::vector<Warning> warnings;  // codes: downgrade, reinstall, skipped-entries
    // SHA-256 of every file extracted into the workspace, so the signature check reads none again.
    std::shared_ptr<PKZip::ExtractedDigests> digests = std::make_shared<PKZip::ExtractedDigests>();
    // The package's own signature file, examined on another core while the package was unpacked.
    std::shared_future<std::shared_ptr<const PreparedSignature>> preparedSignature;
};

// The extensions folder of a scope: the shared one, or the one in the user's own Library.
// Kept for the callers of the plan; the folders know it themselves.
std::filesystem::path extensionsFolderFor(const WellKnownFolders& folders, Scope scope);

// Extracts the package into `workspace` and works out the plan. Asks nothing and changes nothing
// outside the workspace. `identifier` names the extension folder of a plain package that is not
// installed yet (empty: the package's file name). Throws std::runtime_error (or the archive's
// own exceptions) with a message for a package that cannot be installed. `progress` (may be
// null) is told of every entry extracted, nested packages' included; when it is cancelled the
// workspace is emptied and a Failure with the cause Cancelled is raised.
InstallPlan planInstall(const WellKnownFolders& folders, const std::filesystem::path& package,
                        const std::string& identifier, Scope scope, TemporaryFolder& workspace,
                        ExtractionProgress* progress = nullptr);

}  // namespace plugwell
