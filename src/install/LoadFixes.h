#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "install/LoadDiagnosis.h"
#include "install/Outcome.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// A fix `doctor --fix` may carry out: only the safe ones. Debug mode is offered for an unsigned
// extension alone (never for a tampered, invalid or expired signature, where loading it anyway
// would trust what no one vouches for).
struct LoadFix {
    enum class Kind { DebugMode, NestedFolder, HashInPath };
    Kind kind = Kind::DebugMode;
    std::filesystem::path folder;  // the extension folder concerned (none for debug mode)
    ExtensionScope scope = ExtensionScope::System;
    std::vector<int> csxs;         // DebugMode: the CEP major versions to switch on
    std::filesystem::path source;  // NestedFolder: the inner folder; HashInPath: the new path
    std::string description;       // plain words: what the fix does
    std::string refusal;           // when not empty, why it cannot be done safely
};

// A fix for each diagnosed folder that holds its extension one folder too deep or has '#' in its
// name; one that cannot be done safely comes with its refusal.
std::vector<LoadFix> folderFixesFor(const std::vector<Diagnosis>& diagnoses);
// One fix switching debug mode on for the CEP versions of the hosts where an unsigned extension
// does not load only because it is unsigned; none when no host is kept out by that alone.
std::optional<LoadFix> debugModeFixFor(const std::vector<Diagnosis>& diagnoses);

// Carries out a folder fix through the same transaction as installs: the folder's new content is
// copied into a private workspace first and verified, so the folder found is kept as a backup
// until the new one is in place (and put back on any failure). The shared folder is changed by one
// privileged script through `runner`, the user's own in this process. Never throws.
Outcome carryOutFolderFix(const WellKnownFolders& folders, PrivilegedRunner* runner, const LoadFix& fix);

}  // namespace plugwell
