#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// An installed extension a command acts on: the name to show, its folder and its scope.
struct FoundExtension {
    std::string name;
    std::filesystem::path folder;
    ExtensionScope scope = ExtensionScope::System;
};

// What a bundle id or folder name finds in the extensions folders.
struct FoundExtensions {
    std::optional<FoundExtension> system;  // the copy in the shared folder
    std::optional<FoundExtension> user;    // the copy in the user's own folder
    // Why nothing can be acted on, in plain words: nothing has the name, or several folders of one
    // scope have the bundle id (listed, one per line, so the user can name the folder instead).
    // Empty when something was found.
    std::string problem;

    bool found() const { return problem.empty(); }
    bool inBothScopes() const { return system && user; }
};

// Looks for `wanted` in the folders of both scopes, or only in `scope`'s: by bundle id first, then
// by the name of a folder (or a link) directly in the extensions folder, which also reaches an
// extension whose manifest cannot be read. Vendor-owned extensions count too: what install puts
// there, remove can take away. Backup and staging folders of an install are never found.
FoundExtensions findExtension(const WellKnownFolders& folders, const std::string& wanted,
                              std::optional<ExtensionScope> scope = std::nullopt);

}  // namespace plugwell
