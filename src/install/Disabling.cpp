/*
 * Keeps disabled extensions in a Disabled folder per scope under application data, and moves
 * extension folders between it and the scope's extensions folder. readDisabledExtensions lists the
 * shared scope's folder and then the user's, reading each entry's manifest through readDisabled,
 * and findDisabledExtension filters that list. moveExtension first confirms that the folder lies
 * directly inside the source folder of some scope. It then renames the folder in place. When the
 * shared scope refuses that rename or cannot make the target folder, it hands the move to the
 * runner as one all-or-none script and checks the disk afterwards.
 */
#include "install/Disabling.h"

#include <system_error>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/ManifestReader.h"
#include "install/PathRules.h"
#include "platform/FileSystem.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Gives nullopt both when the folder holds no manifest and when reading it throws any
// std::exception, so a damaged entry drops out of the listing instead of ending it.
std::optional<AdobeExtension> readDisabled(const fs::path& folder, ExtensionScope scope) {
    try {
        if (const std::optional<fs::path> manifest = findManifest(folder)) {
            return extensionFromManifest(readManifestFile(*manifest), folder, scope);
        }
    } catch (const std::exception&) {
        // A folder that holds no readable extension is not listed, as in the extensions folder.
    }
    return std::nullopt;
}

}  // namespace

fs::path disabledFolder(const WellKnownFolders& folders, ExtensionScope scope) {
    // For example, the user scope gives userAppData/Plugwell/Disabled.
    return (scope == ExtensionScope::User ? folders.userAppData : folders.sharedAppData) / "Plugwell" /
           "Disabled";
}

std::vector<AdobeExtension> readDisabledExtensions(const WellKnownFolders& folders) {
    std::vector<AdobeExtension> found;
    for (const ExtensionScope scope : {ExtensionScope::System, ExtensionScope::User}) {
        std::vector<fs::path> paths;
        std::error_code error;
        // Any error from opening or stepping, including one set by is_symlink, ends this scope's
        // walk quietly; a missing Disabled folder gives no entries.
        for (fs::directory_iterator it(disabledFolder(folders, scope), error), end; !error && it != end;
             it.increment(error)) {
            if (!isTransactionFolderName(it->path().filename().string()) && !it->is_symlink(error)) {
                paths.push_back(it->path());
            }
        }
        // Directory order is unspecified, so sorting by path makes the listing, and which
        // duplicate wins below, repeatable.
        std::sort(paths.begin(), paths.end());
        for (const fs::path& path : paths) {
            if (std::optional<AdobeExtension> extension = readDisabled(path, scope)) {
                found.push_back(std::move(*extension));
            }
        }
    }
    return found;
}

FoundExtensions findDisabledExtension(const WellKnownFolders& folders, const std::string& wanted,
                                      std::optional<ExtensionScope> scope) {
    FoundExtensions found;
    for (const AdobeExtension& extension : readDisabledExtensions(folders)) {
        // Skips entries of the other scope when one is asked for, and entries whose bundle id and
        // folder name both differ from `wanted`.
        if ((scope && extension.scope != *scope) ||
            (extension.bundleId != wanted && extension.path->filename() != wanted)) {
            continue;
        }
        std::optional<FoundExtension>& slot =
            extension.scope == ExtensionScope::System ? found.system : found.user;
        // Keeps only the first match per scope, which is the first in sorted path order.
        if (!slot) {
            slot = FoundExtension{extension.name.empty() ? extension.bundleId : extension.name,
                                  *extension.path, extension.scope};
        }
    }
    if (!found.system && !found.user) {
        found.problem = "No disabled extension has the bundle id or folder name '" + wanted + "'.";
    }
    return found;
}

Outcome moveExtension(const WellKnownFolders& folders, PrivilegedRunner* runner, const fs::path& folder,
                      bool enable) {
    std::error_code error;
    // Made absolute and normalized so that its parent compares equal to a holder folder written
    // another way.
    const fs::path from = fs::absolute(folder, error).lexically_normal();
    std::optional<ExtensionScope> scope;
    for (const ExtensionScope s : {ExtensionScope::System, ExtensionScope::User}) {
        const fs::path holder = enable ? disabledFolder(folders, s) : folders.extensionsFolder(s);
        // The shared scope is tried first and the first holder that matches is kept; the name must
        // also pass isPlainName.
        if (!scope && from.parent_path() == holder.lexically_normal() &&
            isPlainName(from.filename().string())) {
            scope = s;
        }
    }
    const char* verb = enable ? "enabled" : "disabled";
    if (!scope) {
        return Outcome::failed(
            Cause::OutsideConfinement,
            quoted(folder) + " is not an extension folder that can be " + verb + "; nothing was changed.");
    }
    // A user-scope move goes ahead only if safeUserExtensionsFolder does not throw; its Failure
    // becomes the outcome.
    if (*scope == ExtensionScope::User) {
        try {
            folders.safeUserExtensionsFolder();
        } catch (const Failure& failure) {
            return Outcome::from(failure);
        }
    }
    const fs::path into = enable ? folders.extensionsFolder(*scope) : disabledFolder(folders, *scope);
    const fs::path to = into / from.filename();
    // An existing entry at the target is never replaced; the caller must clear one side first.
    if (existsHere(to)) {
        return Outcome::failed(Cause::FileSystem, quoted(to) + " is there already, so " + quoted(from) +
                                                      " was not " + verb + "; remove one of the two first.");
    }
    // Made with this process's rights where it may (the user's Library, or any as root).
    std::error_code made;
    fs::create_directories(into, made);
    if (!made && existsHere(into)) {
        fs::rename(from, to, error);
        if (!error) {
            return Outcome::success(std::string("Extension ") + verb + " successfully");
        }
        // Only a permission denial in the shared scope with a runner falls through to the script;
        // any other rename error is returned with the system's message.
        if (causeOfErrno(error.value()) != Cause::PermissionDenied || *scope == ExtensionScope::User ||
            runner == nullptr) {
            return Outcome::failed(causeOfErrno(error.value()),
                                   quoted(from) + " could not be " + verb + "; nothing was changed.",
                                   error.message());
        }
    } else if (*scope == ExtensionScope::User || runner == nullptr) {
        // A Disabled or extensions folder that could not be made fails here for the user scope or
        // without a runner; the shared scope with a runner tries again through the script.
        return Outcome::failed(causeOfErrno(made.value()),
                               quoted(into) + " could not be made; nothing was changed.", made.message());
    }
    // The shared folders with administrator rights: the folder it leaves is entered and confirmed
    // first, so a folder swapped for a link meanwhile leads the move nowhere.
    const fs::path holder = from.parent_path();
    std::error_code ignored;
    // With AllOrNone, a failed test stops the script before mv, so an existing file or link at the
    // target is never overwritten.
    CommandScript script(CommandScript::Join::AllOrNone);
    script.append(Command{"/bin/mkdir", {"-p", into.string()}});
    script.append(
        Command::enterFolder(holder.string(), physicalPathOf(holder, ignored).value_or(holder).string()));
    script.append(Command{"/bin/test", {"!", "-e", to.string()}});
    script.append(Command{"/bin/test", {"!", "-h", to.string()}});
    // Moves the folder by a name relative to the entered folder, not by its full path.
    script.append(Command{"/bin/mv", {(fs::path(".") / from.filename()).string(), to.string()}});
    const RunResult result = runner->run(script);
    if (result.cancelled) {
        return Outcome::failed(Cause::Cancelled,
                               "The administrator authentication was cancelled; nothing was changed.");
    }
    // The result is checked on the disk itself: the source must be gone and the target present,
    // whatever the script reported.
    if (!result.succeeded() || existsHere(from) || !existsHere(to)) {
        return Outcome::failed(Cause::CommandFailed, quoted(from) + " could not be " + verb + ".",
                               result.reason());
    }
    return Outcome::success(std::string("Extension ") + verb + " successfully");
}

}  // namespace plugwell
