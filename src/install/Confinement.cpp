#include "install/Confinement.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "catalogue/ExtensionCatalogue.h"
#include "install/PathRules.h"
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

// Places below a Library folder that no descriptor reaches, and why.
struct GuardedFolder {
    std::string_view name;
    std::string_view why;
};
constexpr std::string_view kStartsPrograms = "where items start programs or hold secrets";
constexpr std::string_view kReadsSettings = "whose settings the system reads";
constexpr std::array<GuardedFolder, 10> kGuardedLibraryFolders = {{
    {"LaunchAgents", kStartsPrograms},
    {"LaunchDaemons", kStartsPrograms},
    {"StartupItems", kStartsPrograms},
    {"PrivilegedHelperTools", kStartsPrograms},
    {"Extensions", kStartsPrograms},
    {"SystemExtensions", kStartsPrograms},
    {"Security", kStartsPrograms},
    {"Keychains", kStartsPrograms},
    {"Preferences/ByHost", kReadsSettings},
    {"Managed Preferences", kReadsSettings},
}};

// A name as the disk compares it. A name that is no text stays as it is, and so meets no other
// name; requireConfined refuses such names before it compares anything.
std::string diskForm(const std::string& name) {
    return foldedForDisk(name).value_or(name);
}

bool isSameName(const std::string& a, const std::string& b) {
    return a == b || diskForm(a) == diskForm(b);
}

fs::path downloads(const WellKnownFolders& folders) {
    return folders.home / "Downloads";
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
        throw Failure(
            Cause::OutsideConfinement,
            m_descriptorName + " would place \"" + m_item.string() + "\", " + why +
                ", so the package was refused and nothing was installed. Ask its maker for a package that "
                "keeps to its own folders.");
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

// Folders the system, the user or a host stands on: never replaced, never replaced along with the
// folder that holds them.
std::vector<fs::path> keyFolders(const WellKnownFolders& folders, const std::optional<fs::path>& hostFolder) {
    std::vector<fs::path> keys = {folders.root,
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
                                  folders.userExtensionsFolder(),
                                  folders.sharedAppData / "Adobe",
                                  folders.userAppData / "Adobe"};
    if (hostFolder && !hostFolder->empty()) {
        keys.push_back(*hostFolder);
    }
    return keys;
}

// The Library folders: the names directly in them are the system's own (Fonts, Preferences, ...);
// the preferences directly in Preferences are read by the system and by the hosts (one of them
// lets a host load any unsigned extension); the guarded folders below them start programs, hold
// secrets or settings.
void refuseLibraryPlaces(const fs::path& item, const WellKnownFolders& folders, const Refusal& refuse) {
    for (const fs::path& library : {folders.sharedLibrary, folders.userLibrary}) {
        if (isSameIgnoringCase(item.parent_path(), library)) {
            refuse("directly in the Library folder, whose folders belong to the system");
        }
        if (isSameIgnoringCase(item.parent_path(), library / "Preferences")) {
            refuse("in the preferences folder \"" + (library / "Preferences").string() +
                   "\", whose settings the system and the host applications read");
        }
        for (const GuardedFolder& guarded : kGuardedLibraryFolders) {
            const fs::path folder = library / fs::path(guarded.name);
            if (isWithinIgnoringCase(item, folder)) {
                refuse("in \"" + folder.string() + "\", " + std::string(guarded.why));
            }
        }
    }
}

// The entry of `folder` that the disk takes for `name`, the exact spelling first; none when the
// folder holds no such entry.
std::optional<fs::path> entryNamed(const fs::path& folder, const std::string& name) {
    std::optional<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (entry == name) {
            return it->path();
        }
        if (!found && isSameName(entry, name)) {
            found = it->path();
        }
    }
    return found;
}

// Extensions are installed as extensions (checked, verified, replaced whole as one bundle id),
// never made or changed by a descriptor's ordinary entries: those may only add to the folder of an
// extension the same package installs. The folders of an install in progress are Plugwell's own.
void refuseExtensionFolders(const fs::path& item, const WellKnownFolders& folders,
                            const std::vector<fs::path>& ownExtensions, const Refusal& refuse) {
    for (const fs::path& extensions : {folders.extensionsFolder(), folders.userExtensionsFolder()}) {
        const std::vector<std::string> inner = names(item);
        const std::size_t depth = names(extensions).size();
        if (inner.size() <= depth || !isWithinIgnoringCase(item, extensions)) {
            continue;
        }
        for (const fs::path& own : ownExtensions) {
            // Only an entry of this extensions folder is an extension's folder.
            if (names(own).size() != depth + 1 || !isWithinIgnoringCase(own, extensions)) {
                continue;
            }
            if (isSameIgnoringCase(item, own)) {
                refuse(
                    "which is the folder of an extension the package installs; a descriptor may only add "
                    "to it");
            }
            if (isWithinIgnoringCase(item, own)) {
                return;
            }
        }
        const std::string& top = inner[depth];
        const bool isTop = inner.size() == depth + 1;
        if (isTransactionFolderName(diskForm(top))) {
            refuse(isTop ? std::string("a name Plugwell keeps for the folders of an install in progress")
                         : "inside \"" + (extensions / top).string() +
                               "\", a folder of an install in progress");
        }
        if (const std::optional<fs::path> installed = entryNamed(extensions, top)) {
            const std::string folder = quoted(*installed);
            refuse((isTop ? "which would replace the installed extension in " + folder
                          : "which is inside " + folder + ", the folder of an installed extension") +
                   "; a descriptor may not change another extension");
        }
        const std::string only = "where only extensions are installed, each once its manifest is checked";
        refuse(isTop ? "which would be a new folder in the extensions folder " + quoted(extensions) + ", " +
                           only
                     : "which is inside " + quoted(extensions / top) +
                           ", a new folder in the extensions folder, " + only);
    }
}

bool isBundleName(const std::string& name) {
    const std::string folded = diskForm(name);
    return folded.size() >= 4 && folded.compare(folded.size() - 4, 4, ".app") == 0;
}

// Nothing is ever written inside an application bundle: its files are the application's code,
// and changing one breaks its signature or runs foreign code as that application.
void refuseApplicationBundles(const fs::path& item, const WellKnownFolders& folders, const Refusal& refuse) {
    std::optional<fs::path> outermost;
    for (fs::path folder = item.parent_path();
         folder.has_relative_path() && !isSameIgnoringCase(folder, folders.root);
         folder = folder.parent_path()) {
        if (isBundleName(folder.filename().string())) {
            outermost = folder;
        }
    }
    if (outermost) {
        refuse("which is inside the application bundle \"" + outermost->string() +
               "\", where nothing may be written");
    }
    if (isBundleName(item.filename().string()) && isFolderHere(item)) {
        refuse("which would replace the application bundle there");
    }
}

}  // namespace

bool overlaps(const fs::path& a, const fs::path& b) {
    return isWithinIgnoringCase(a, b) || isWithinIgnoringCase(b, a);
}

bool isKeyFolder(const fs::path& folder, const WellKnownFolders& folders,
                 const std::optional<fs::path>& hostFolder) {
    const std::vector<fs::path> keys = keyFolders(folders, hostFolder);
    return std::any_of(keys.begin(), keys.end(),
                       [&](const fs::path& key) { return !key.empty() && isSameIgnoringCase(folder, key); });
}

void refuseReplacingAKeyFolder(const fs::path& replaced, const WellKnownFolders& folders) {
    for (const fs::path& key : keyFolders(folders, std::nullopt)) {
        if (isWithinIgnoringCase(key, replaced)) {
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
                      [](const std::string& a, const std::string& b) { return isSameName(a, b); });
}

std::vector<fs::path> confinementRoots(const WellKnownFolders& folders,
                                       const std::optional<fs::path>& hostFolder) {
    std::vector<fs::path> roots = {folders.sharedLibrary,      folders.userLibrary,
                                   folders.documents,          folders.desktop,
                                   downloads(folders),         folders.sharedDocuments,
                                   folders.extensionsFolder(), folders.userExtensionsFolder()};
    if (hostFolder && !hostFolder->empty()) {
        roots.push_back(*hostFolder);
    }
    return roots;
}

void requireConfined(const fs::path& destinationAsGiven, const fs::path& itemAsGiven,
                     const WellKnownFolders& folders, const std::optional<fs::path>& hostFolder,
                     const std::string& descriptorName, const std::vector<fs::path>& ownExtensions) {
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
            // Compared as the disk compares names, a name must be text that every disk reads alike.
            const std::string name = part.string();
            if (!foldedForDisk(name)) {
                refuse("whose names are not valid UTF-8 text, so no one can tell which folder they name");
            }
            if (holdsCharacterDisksIgnore(name)) {
                refuse(
                    "whose name \"" + name +
                    "\" holds a character that some Mac disks ignore when they compare names (a zero-width "
                    "or direction mark), so it would name another folder on each disk");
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

    for (const fs::path& key : keyFolders(folders, hostFolder)) {
        if (!key.empty() && isWithinIgnoringCase(key, item)) {
            refuse("which is or holds \"" + key.string() +
                   "\", a folder the system or a host application relies on");
        }
    }
    refuseLibraryPlaces(item, folders, refuse);
    refuseExtensionFolders(item, folders, ownExtensions, refuse);
    refuseApplicationBundles(item, folders, refuse);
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
