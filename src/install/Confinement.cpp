#include "install/Confinement.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The path's names, without "." and the empty name a trailing separator leaves.
std::vector<std::string> names(const fs::path& path) {
    std::vector<std::string> result;
    for (const fs::path& part : path.lexically_normal()) {
        const std::string name = part.string();
        if (!name.empty() && name != ".") {
            result.push_back(name);
        }
    }
    return result;
}

// Places below a Library folder where an item starts programs at login or with the system's
// rights, or holds the user's secrets.
constexpr std::array<std::string_view, 8> kGuardedLibraryFolders = {
    "LaunchAgents", "LaunchDaemons",    "StartupItems", "PrivilegedHelperTools",
    "Extensions",   "SystemExtensions", "Security",     "Keychains",
};

fs::path downloads(const WellKnownFolders& folders) {
    return folders.home / "Downloads";
}

fs::path userExtensionsFolder(const WellKnownFolders& folders) {
    return folders.userAppData / "Adobe" / "CEP" / "extensions";
}

bool isSameIgnoringCase(const fs::path& a, const fs::path& b) {
    return isWithinIgnoringCase(a, b) && isWithinIgnoringCase(b, a);
}

bool isFolderHere(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

class Refusal {
public:
    Refusal(const std::string& descriptorName, const fs::path& item)
        : m_descriptorName(descriptorName), m_item(item) {}

    [[noreturn]] void operator()(const std::string& why) const {
        throw Failure(Cause::OutsideConfinement,
                      m_descriptorName + " would place \"" + m_item.string() + "\", " + why +
                          ", so the package was refused and nothing was installed.");
    }

private:
    const std::string& m_descriptorName;
    const fs::path& m_item;
};

// The root of `roots` that holds `path` most closely, if any.
std::optional<fs::path> holdingRoot(const fs::path& path, const std::vector<fs::path>& roots) {
    std::optional<fs::path> best;
    for (const fs::path& root : roots) {
        if (isWithinIgnoringCase(path, root) && (!best || names(root).size() > names(*best).size())) {
            best = root;
        }
    }
    return best;
}

// Looks at each existing part of `path` below `root`, without following any of them.
void refuseLinksOnTheWay(const fs::path& path, const fs::path& root, const Refusal& refuse) {
    const std::vector<std::string> parts = names(path);
    fs::path walked = root;
    for (std::size_t i = names(root).size(); i < parts.size(); ++i) {
        walked /= parts[i];
        std::error_code error;
        const fs::file_status status = fs::symlink_status(walked, error);
        if (fs::is_symlink(status)) {
            refuse("and \"" + walked.string() + "\" on its way is a symbolic link");
        }
        if (!fs::exists(status)) {
            return;
        }
    }
}

// Whether `path` is `folder` itself or one of the folders that hold it.
bool isOrHolds(const fs::path& path, const fs::path& folder) {
    const fs::path a = path.lexically_normal();
    const fs::path b = folder.lexically_normal();
    auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return mismatch.first == a.end() || (mismatch.first->empty() && std::next(mismatch.first) == a.end());
}

}  // namespace

bool overlaps(const fs::path& a, const fs::path& b) {
    const std::string x = toLower(a.lexically_normal().string());
    const std::string y = toLower(b.lexically_normal().string());
    const auto inside = [](const std::string& inner, const std::string& outer) {
        return inner.size() > outer.size() && inner.compare(0, outer.size(), outer) == 0 &&
               inner[outer.size()] == '/';
    };
    return x == y || inside(x, y) || inside(y, x);
}

void refuseReplacingAKeyFolder(const fs::path& replaced, const WellKnownFolders& f) {
    const fs::path keyFolders[] = {f.root,
                                   f.system,
                                   f.sharedLibrary,
                                   f.sharedAppData,
                                   f.applications,
                                   f.home,
                                   f.userLibrary,
                                   f.userAppData,
                                   f.documents,
                                   f.desktop,
                                   f.sharedDocuments,
                                   f.temporary,
                                   f.catalogueFolder(),
                                   f.extensionsFolder()};
    for (const fs::path& key : keyFolders) {
        if (isOrHolds(replaced, key)) {
            throw Failure(Cause::OutsideConfinement,
                          "The package would replace \"" + replaced.string() +
                              "\", a folder the system relies on, so nothing was installed.");
        }
    }
}

bool isWithinIgnoringCase(const fs::path& path, const fs::path& folder) {
    const std::vector<std::string> inner = names(path);
    const std::vector<std::string> outer = names(folder);
    if (outer.size() > inner.size() || path.is_absolute() != folder.is_absolute()) {
        return false;
    }
    return std::equal(outer.begin(), outer.end(), inner.begin(),
                      [](const std::string& a, const std::string& b) { return equalsIgnoringCase(a, b); });
}

std::vector<fs::path> confinementRoots(const WellKnownFolders& folders,
                                       const std::optional<fs::path>& hostFolder) {
    std::vector<fs::path> roots = {folders.sharedLibrary,      folders.userLibrary,
                                   folders.documents,          folders.desktop,
                                   downloads(folders),         folders.sharedDocuments,
                                   folders.extensionsFolder(), userExtensionsFolder(folders)};
    if (hostFolder && !hostFolder->empty()) {
        roots.push_back(*hostFolder);
    }
    return roots;
}

void requireConfined(const fs::path& destinationAsGiven, const fs::path& itemAsGiven,
                     const WellKnownFolders& folders, const std::optional<fs::path>& hostFolder,
                     const std::string& descriptorName) {
    const auto normal = [](const fs::path& path) {
        const fs::path result = path.lexically_normal();
        return result.has_filename() ? result : result.parent_path();
    };
    const fs::path destination = normal(destinationAsGiven);
    const fs::path item = normal(itemAsGiven);
    const Refusal refuse(descriptorName, item);
    for (const fs::path* path : {&destinationAsGiven, &itemAsGiven}) {
        if (!path->is_absolute()) {
            refuse("which is not a full path on this machine");
        }
        for (const fs::path& part : *path) {
            if (part == "..") {
                refuse("which leads up with \"..\"");
            }
        }
    }
    if (!isWithinIgnoringCase(item, destination)) {
        refuse("which is not inside its destination \"" + destination.string() + "\"");
    }

    const std::vector<fs::path> roots = confinementRoots(folders, hostFolder);
    const std::optional<fs::path> itemRoot = holdingRoot(item, roots);
    const std::optional<fs::path> destinationRoot = holdingRoot(destination, roots);
    if (!itemRoot || !destinationRoot) {
        refuse(
            "outside the folders an extension may use (the host's folder, the Library folders, "
            "Documents, Desktop, Downloads and Users/Shared)");
    }

    // Folders the system, the user or a host stands on: never replaced, never replaced along with
    // the folder that holds them.
    std::vector<fs::path> keyFolders = {folders.root,
                                        folders.system,
                                        folders.sharedLibrary,
                                        folders.sharedAppData,
                                        folders.applications,
                                        folders.home,
                                        folders.userLibrary,
                                        folders.userAppData,
                                        folders.documents,
                                        folders.desktop,
                                        downloads(folders),
                                        folders.sharedDocuments,
                                        folders.temporary,
                                        folders.catalogueFolder(),
                                        folders.extensionsFolder(),
                                        userExtensionsFolder(folders),
                                        folders.sharedAppData / "Adobe",
                                        folders.userAppData / "Adobe"};
    if (hostFolder) {
        keyFolders.push_back(*hostFolder);
    }
    for (const fs::path& key : keyFolders) {
        if (!key.empty() && isWithinIgnoringCase(key, item)) {
            refuse("which is or holds \"" + key.string() +
                   "\", a folder the system or a host application relies on");
        }
    }
    for (const fs::path& library : {folders.sharedLibrary, folders.userLibrary}) {
        // The names directly in a Library folder are the system's own (Fonts, Preferences, ...).
        if (isSameIgnoringCase(item.parent_path(), library)) {
            refuse("directly in the Library folder, whose folders belong to the system");
        }
        for (std::string_view guarded : kGuardedLibraryFolders) {
            if (isWithinIgnoringCase(item, library / guarded)) {
                refuse("in \"" + (library / guarded).string() +
                       "\", where items start programs or hold secrets");
            }
        }
    }
    // Replacing a whole existing folder at the top of an application-data or host folder would
    // take other programs' files with it.
    std::vector<fs::path> shared = {folders.sharedAppData, folders.userAppData,
                                    folders.sharedAppData / "Adobe", folders.userAppData / "Adobe"};
    if (hostFolder) {
        shared.push_back(*hostFolder);
    }
    for (const fs::path& folder : shared) {
        if (isSameIgnoringCase(item.parent_path(), folder) && isFolderHere(item)) {
            refuse("which would replace a whole folder that other programs or the host use");
        }
    }

    refuseLinksOnTheWay(destination, *destinationRoot, refuse);
    refuseLinksOnTheWay(item, *itemRoot, refuse);
}

}  // namespace plugwell
