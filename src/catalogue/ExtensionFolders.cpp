#include "catalogue/ExtensionFolders.h"

#include <algorithm>
#include <set>

#include "catalogue/ManifestReader.h"
#include "platform/Directory.h"
#include "platform/File.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

bool cannotOpen(const fs::path& path) {
    std::error_code error;
    const File file = File::openToRead(path, AtLink::Follow, error);
    return error == std::errc::permission_denied;
}

// Why a folder of the extensions folder yields no extension; none when it does not count (a
// vendor's extension hidden from the listing).
std::optional<ExtensionFolder> classify(const fs::path& folder, ExtensionScope scope,
                                        VendorExtensions vendor) {
    ExtensionFolder found{folder, scope, std::nullopt, FolderFault::NotAnExtension, {}};
    std::error_code error;
    fs::directory_iterator probe(folder, error);
    if (error) {
        found.fault =
            error == std::errc::permission_denied ? FolderFault::Unreadable : FolderFault::NotAnExtension;
        found.detail = error.message();
        return found;
    }
    if (const std::optional<fs::path> manifest = findManifest(folder)) {
        if (cannotOpen(*manifest)) {
            found.fault = FolderFault::Unreadable;
            found.detail = "permission denied";
            return found;
        }
        try {
            const Manifest read = readManifestFile(*manifest);
            if (vendor == VendorExtensions::Hidden && isVendorBundleId(read.bundleId)) {
                return std::nullopt;
            }
            found.detail = "its manifest names no bundle id";
        } catch (const Failure& failure) {
            found.detail = failure.message();
        }
        return found;
    }
    // Cookbook, "Extension Folders": each extension is a folder of the extensions folder holding
    // CSXS/manifest.xml; one a level further down is never found.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory(error) && findManifest(it->path())) {
            found.fault = FolderFault::NestedFolder;
            found.detail = "its manifest is in " + it->path().filename().string() + "/CSXS";
            return found;
        }
    }
    return found;
}

}  // namespace

std::vector<ExtensionFolder> readExtensionFolders(const WellKnownFolders& folders, VendorExtensions vendor) {
    std::vector<ExtensionFolder> result;
    std::set<fs::path> read;
    for (AdobeExtension& extension : readInstalledExtensions(folders, vendor)) {
        const fs::path path = extension.path.value_or(fs::path());
        read.insert(path);
        const ExtensionScope scope = extension.scope;
        result.push_back({path, scope, std::move(extension), FolderFault::NotAnExtension, {}});
    }
    std::vector<std::pair<fs::path, ExtensionScope>> roots = {
        {folders.extensionsFolder(), ExtensionScope::System}};
    if (folders.userExtensionsFolder().lexically_normal() != folders.extensionsFolder().lexically_normal()) {
        try {
            roots.emplace_back(folders.safeUserExtensionsFolder(), ExtensionScope::User);
        } catch (const Failure&) {
            // A user folder that is not safe to read is not read; the listing says why.
        }
    }
    for (const auto& [root, scope] : roots) {
        std::vector<fs::path> children;
        std::error_code error;
        for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
            std::error_code kind;
            if (!read.count(it->path()) && !isTransactionFolderName(it->path().filename().string()) &&
                it->is_directory(kind)) {
                children.push_back(it->path());
            }
        }
        std::sort(children.begin(), children.end());
        for (const fs::path& child : children) {
            if (std::optional<ExtensionFolder> problem = classify(child, scope, vendor)) {
                result.push_back(std::move(*problem));
            }
        }
    }
    return result;
}

namespace {

// Depth first, each folder's items in the order it lists them; opened from their folder's own
// descriptor, so no long path is resolved again for every file.
void collectUnreadable(const Directory& folder, const std::string& prefix, std::size_t limit,
                       std::vector<std::string>& found) {
    std::error_code error;
    const std::vector<DirectoryEntry> entries = folder.entries(error);
    for (const DirectoryEntry& entry : entries) {
        if (found.size() >= limit) {
            return;
        }
        if (entry.kind == FileKind::File) {
            const File file = folder.openFile(entry.name, error);
            if (error == std::errc::permission_denied) {
                found.push_back(prefix + entry.name);
            }
        } else if (entry.kind == FileKind::Folder) {
            const Directory sub = folder.openFolder(entry.name, error);
            if (error == std::errc::permission_denied) {
                found.push_back(prefix + entry.name);
            } else if (!error) {
                collectUnreadable(sub, prefix + entry.name + "/", limit, found);
            }
        }
    }
}

}  // namespace

std::vector<std::string> unreadableAmong(const fs::path& folder, const std::vector<std::string>& files,
                                         std::size_t limit) {
    std::vector<std::string> found;
    std::error_code error;
    const Directory root = Directory::open(folder, AtLink::Follow, error);
    for (std::size_t i = 0; !error && i < files.size() && found.size() < limit; ++i) {
        // Never through a link, as the walk never follows one.
        const File file = root.openFile(files[i], error);
        if (error == std::errc::permission_denied) {
            found.push_back(files[i]);
        }
        error.clear();
    }
    return found;
}

std::vector<std::string> unreadableFiles(const fs::path& folder, std::size_t limit) {
    std::vector<std::string> found;
    std::error_code error;
    const Directory root = Directory::open(folder, AtLink::Follow, error);
    if (!error) {
        collectUnreadable(root, "", limit, found);
    }
    return found;
}

}  // namespace plugwell
