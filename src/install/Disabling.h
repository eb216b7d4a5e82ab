#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "install/FindExtension.h"
#include "install/Outcome.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// Disabled extensions lie outside the folders hosts read, in Library/Application Support/Plugwell/
// Disabled of their scope, under the folder name they had, ready to be put back as they were.
std::filesystem::path disabledFolder(const WellKnownFolders& folders, ExtensionScope scope);

// The disabled extensions of both scopes, the shared folder's first, each carrying its scope.
std::vector<AdobeExtension> readDisabledExtensions(const WellKnownFolders& folders);
// A disabled extension by bundle id, else by folder name, as findExtension finds installed ones.
FoundExtensions findDisabledExtension(const WellKnownFolders& folders, const std::string& wanted,
                                      std::optional<ExtensionScope> scope = std::nullopt);

// Moves an extension folder directly inside the extensions folder of its scope into the Disabled
// folder of that scope (`enable` false), or back (`enable` true), by one rename on the same
// disk: nothing is copied, so nothing can be lost half-way. A folder of the same name where it
// goes is never replaced. The shared scope's move goes through the runner when this process may
// not make it. Never throws.
Outcome moveExtension(const WellKnownFolders& folders, PrivilegedRunner* runner,
                      const std::filesystem::path& folder, bool enable);

}  // namespace plugwell
