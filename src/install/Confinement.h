#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/WellKnownFolders.h"

namespace plugwell {

// The folders a descriptor may place items in: the host's folder, the shared and user Library
// folders, Documents, Desktop, Downloads, the shared documents folder and the extensions folders.
std::vector<std::filesystem::path> confinementRoots(const WellKnownFolders& folders,
                                                    const std::optional<std::filesystem::path>& hostFolder);

// Whether `path` is `folder` or lies below it, comparing names as a Mac's case-insensitive disk
// does (letter case folded, canonically equivalent spellings alike); both are taken lexically.
bool isWithinIgnoringCase(const std::filesystem::path& path, const std::filesystem::path& folder);

// The one rule for where an ordinary descriptor entry may write. Refuses to place `item` (the
// file or folder created or replaced) in `destination` (the folder that receives it) unless both
// lie within one root of confinementRoots, `item` strictly; every name is valid UTF-8 without a
// character that a Mac's disk ignores in names; no existing part of either below that
// root is a symbolic link; `item` neither is nor holds a folder the system, the user or a host
// stands on (the roots themselves, the home, application data and catalogue folders, a host's own
// top-level folders, the Library folders' children and the places that start programs at login);
// and it is not
// - directly in a Library's Preferences folder, nor in its ByHost folder or Managed Preferences,
//   where the system and the hosts read settings (one switches on loading unsigned extensions);
// - in either extensions folder, unless strictly inside one of `ownExtensions` (the folders of
//   the extensions the same package installs, entries of an extensions folder): only installing
//   an extension makes, replaces or changes a folder there;
// - inside an application bundle (a folder whose name ends in ".app"), nor over an existing one.
// Names compare as the disk compares them. Throws a Failure (OutsideConfinement) in plain words
// naming `descriptorName`, the item and the folder that forbids it.
void requireConfined(const std::filesystem::path& destination, const std::filesystem::path& item,
                     const WellKnownFolders& folders, const std::optional<std::filesystem::path>& hostFolder,
                     const std::string& descriptorName,
                     const std::vector<std::filesystem::path>& ownExtensions = {});

// Whether one of the paths lies inside the other (or they are the same), as the disk compares
// names: two items of one install that overlap would replace each other.
bool overlaps(const std::filesystem::path& a, const std::filesystem::path& b);

// Whether `folder` is one the system, the user or a host stands on (the Library folders,
// Documents, Downloads, the extensions folders, the host's folder, ...): never placed as a whole,
// only made where it is missing and merged into.
bool isKeyFolder(const std::filesystem::path& folder, const WellKnownFolders& folders,
                 const std::optional<std::filesystem::path>& hostFolder);

// A package decides what an install replaces; it may replace its own files and bundles, never a
// folder the system or a host application is built on. Throws a Failure (OutsideConfinement) when
// `replaced` is or holds one of the well-known folders.
void refuseReplacingAKeyFolder(const std::filesystem::path& replaced, const WellKnownFolders& folders);

}  // namespace plugwell
