#pragma once

#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/Compatibility.h"
#include "catalogue/ManifestReader.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "platform/FileInfo.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"
#include "signature/VerifySignature.h"
#include "zip/ArchiveTree.h"
#include "zip/ExtractedDigests.h"
#include "zip/ExtractionProgress.h"

namespace plugwell {

// Where extensions go: the shared folder (administrator rights) or the user's own.
using Scope = ExtensionScope;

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
    // Set by the check when the installed copy of the same version was compared with its
    // install record: Repair or None.
    std::optional<VersionChange> judged;

    // What installing it does to the installed copy, by the catalogue's one rule for versions
    // (or as the check judged it).
    VersionChange change() const;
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

// One package the plan was read from in place, and where installing unpacks it.
struct PlannedExtraction {
    // The package file, or a package inside an earlier extraction (a path in the workspace).
    std::filesystem::path source;
    std::filesystem::path folder;  // where it unpacks, in the workspace
    // Its files as the check read them, each with its size (and SHA-256 when it is signed).
    std::shared_ptr<const PKZip::ArchiveTree> contents;
    // The package file as it was when it was read; none for a package inside another.
    std::optional<FileInfo> state;
    // Unpacked already, by the walk that read it.
    bool unpacked = false;
};

// Everything an install would do, worked out without asking or changing anything. Its sources are
// paths in `workspace`, where nothing is unpacked until the install unpacks `extractions` there.
struct InstallPlan {
    std::filesystem::path package;
    std::string packageSha256;  // lower-case hex, for the install record; "" when not known
    std::filesystem::path workspace;
    std::vector<PlannedExtraction> extractions;  // in the order they unpack
    Scope scope = Scope::System;
    std::vector<DescriptorApproval> approvals;  // one per descriptor, in processing order
    std::vector<PlannedExtension> extensions;   // nested packages of descriptors included
    std::vector<Placement> placements;
    std::vector<SkippedEntry> skipped;
    std::vector<Warning> warnings;  // codes: downgrade, reinstall, skipped-entries
    // SHA-256 of the files unpacked into the workspace, taken as they were written: every file of a
    // signed package (the files that need it for the signature), none of an unsigned one.
    std::shared_ptr<PKZip::ExtractedDigests> digests = std::make_shared<PKZip::ExtractedDigests>();
    // The package's own signature file, examined on another core while the package was unpacked.
    std::shared_future<std::shared_ptr<const PreparedSignature>> preparedSignature;
};

}  // namespace plugwell
