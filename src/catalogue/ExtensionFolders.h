#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/AdobeExtension.h"
#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/LoadModel.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// One folder of an extensions folder: an extension, or what keeps it from being one.
struct ExtensionFolder {
    std::filesystem::path path;
    ExtensionScope scope = ExtensionScope::System;
    std::optional<AdobeExtension> extension;          // set when its manifest was read
    FolderFault fault = FolderFault::NotAnExtension;  // when there is no extension
    std::string detail;                               // what was found, for the fault's words
};

// Every folder of both scopes: the extensions as the listing reads them (the shared folder's
// first, `vendor` as there), then the folders the listing leaves out because no manifest could be
// read from them (install transaction folders and plain files aside), each with its fault.
std::vector<ExtensionFolder> readExtensionFolders(const WellKnownFolders& folders, VendorExtensions vendor);

// Files and folders inside `folder` the user cannot open, '/'-separated and relative to it; at most
// `limit` of them. Links are not followed.
std::vector<std::string> unreadableFiles(const std::filesystem::path& folder, std::size_t limit);
// The same among `files` only ('/'-separated, relative to `folder`), for a folder whose other files
// are known to open.
std::vector<std::string> unreadableAmong(const std::filesystem::path& folder,
                                         const std::vector<std::string>& files, std::size_t limit);

}  // namespace plugwell
