#include "install/Removal.h"

#include <optional>
#include <string>
#include <system_error>

#include "install/PathRules.h"
#include "platform/FileSystem.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr const char* kRemoved = "Extension removed successfully";

// The lexically normal absolute form of `folder` when it names an entry directly inside
// `extensions`; nothing else may be removed.
std::optional<fs::path> extensionFolder(const fs::path& folder, const fs::path& extensions) {
    for (const fs::path& part : folder) {
        if (part == "." || part == "..") {
            return std::nullopt;
        }
    }
    const auto normal = [](const fs::path& path) -> std::optional<fs::path> {
        std::error_code error;
        fs::path absolute = fs::absolute(path, error).lexically_normal();
        if (error) {
            return std::nullopt;
        }
        // A trailing separator would make the system follow a link where the name stands.
        return absolute.has_filename() ? absolute : absolute.parent_path();
    };
    std::optional<fs::path> candidate = normal(folder);
    const std::optional<fs::path> parent = normal(extensions);
    if (!candidate || !parent || candidate->parent_path() != *parent || !candidate->has_filename()) {
        return std::nullopt;
    }
    return candidate;
}

bool gone(const fs::path& folder) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    return status.type() == fs::file_type::not_found;
}

}  // namespace

int deleteFolderTree(const fs::path& folder, bool continueAfterError) {
    return removeTree(folder, continueAfterError).default_error_condition().value();
}

Outcome removeExtension(const WellKnownFolders& folders, PrivilegedRunner* runner, const fs::path& folder) {
    if (folder.empty()) {
        return Outcome::failed(Cause::NotFound, "No extension folder was given; nothing was removed.");
    }
    // The shared folder is looked at first: when the user's folder is the shared one (a home
    // folder of "/"), removal keeps its administrator fallback.
    ExtensionScope scope = ExtensionScope::System;
    std::optional<fs::path> target = extensionFolder(folder, folders.extensionsFolder());
    if (!target) {
        scope = ExtensionScope::User;
        try {
            target = extensionFolder(folder, folders.safeUserExtensionsFolder());
        } catch (const Failure& failure) {
            return Outcome::failed(failure.cause(), failure.message(), failure.details());
        }
    }
    if (!target) {
        return Outcome::failed(Cause::OutsideConfinement, quoted(folder) + " is not an extension folder in " +
                                                              quoted(folders.extensionsFolder()) + " or " +
                                                              quoted(folders.userExtensionsFolder()) +
                                                              "; nothing was removed.");
    }

    std::string reason;
    Cause cause = Cause::FileSystem;
    if (const int code = deleteFolderTree(*target, false); code != 0) {
        reason = std::generic_category().message(code);
        cause = causeOfErrno(code);
        // The user's own folder never needs administrator rights, so it never asks for a password.
        if (runner != nullptr && scope == ExtensionScope::System) {
            // Removed from inside the folder that holds it, once that folder is confirmed to be the
            // one looked at: a folder swapped for a link meanwhile leads the shell nowhere.
            const fs::path holder = target->parent_path();
            std::error_code ignored;
            CommandScript script(CommandScript::Join::AllOrNone);
            script.append(Command::enterFolder(holder.string(),
                                               physicalPathOf(holder, ignored).value_or(holder).string()));
            script.append(Command{"/bin/rm", {"-rf", "--", (fs::path(".") / target->filename()).string()}});
            const RunResult result = runner->run(script);
            if (result.cancelled) {
                return Outcome::failed(Cause::Cancelled,
                                       "The removal of " + quoted(*target) + " was cancelled.");
            }
            if (!result.succeeded()) {
                reason = result.reason();
                cause = Cause::CommandFailed;
            }
        }
    }
    if (gone(*target)) {
        return Outcome::success(kRemoved);
    }
    return Outcome::failed(cause, "The extension folder " + quoted(*target) + " could not be removed.",
                           reason);
}

}  // namespace plugwell
