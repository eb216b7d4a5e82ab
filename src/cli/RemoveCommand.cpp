#include <iostream>
#include <ostream>

#include "catalogue/ExtensionCatalogue.h"
#include "cli/Cli.h"
#include "install/AdobeExtensionManager.h"
#include "install/PathRules.h"
#include "platform/PrivilegedRunner.h"
#include "platform/Terminal.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

struct Target {
    std::string name;
    fs::path folder;
    ExtensionScope scope;
};

// What one scope's folder holds under the name: nothing, one target, or several folders with the
// bundle id (then the user has to name the folder).
struct Match {
    std::optional<Target> target;
    std::vector<fs::path> ambiguous;
};

// By bundle id first, then by the name of a folder (or a link) directly in the extensions folder,
// which also reaches an extension whose manifest cannot be read. Vendor-owned extensions count too:
// what install puts there, remove can take away.
Match findIn(const WellKnownFolders& folders, const std::vector<AdobeExtension>& extensions,
             ExtensionScope scope, const std::string& wanted) {
    Match match;
    const AdobeExtension* byId = nullptr;
    for (const AdobeExtension& extension : extensions) {
        if (extension.scope == scope && extension.BundleId == wanted && extension.Path) {
            match.ambiguous.push_back(*extension.Path);
            byId = &extension;
        }
    }
    if (match.ambiguous.size() > 1) {
        return match;
    }
    match.ambiguous.clear();
    if (byId != nullptr) {
        match.target = Target{byId->Name, *byId->Path, scope};
        return match;
    }
    if (isPlainName(wanted) && !isTransactionFolderName(wanted)) {
        const fs::path folder = folders.extensionsFolder(scope) / wanted;
        std::error_code error;
        const fs::file_type type = fs::symlink_status(folder, error).type();
        if (type == fs::file_type::directory || type == fs::file_type::symlink) {
            std::string name = wanted;
            for (const AdobeExtension& extension : extensions) {
                if (extension.scope == scope && extension.Path == folder && !extension.Name.empty()) {
                    name = extension.Name;
                }
            }
            match.target = Target{name, folder, scope};
        }
    }
    return match;
}

const char* forWhom(ExtensionScope scope) {
    return scope == ExtensionScope::User ? "for you only" : "for all users";
}

// Both folders hold the extension: the user picks one. The answer is read like every confirmation
// (a terminal or a pipe); it also confirms the removal.
std::optional<Target> choose(Context& context, const Target& system, const Target& user) {
    context.out << system.name << " is installed twice:\n"
                << "  system  " << system.folder.string() << " (" << forWhom(ExtensionScope::System) << ")\n"
                << "  user    " << user.folder.string() << " (" << forWhom(ExtensionScope::User) << ")\n"
                << "Remove which? [system/user/N] " << std::flush;
    std::string answer;
    if (!std::getline(context.in, answer)) {
        context.out << '\n';
        return std::nullopt;
    }
    // As in confirm: an answer from a pipe is echoed so the transcript reads line by line.
    if (&context.in == &std::cin && !isTerminal(StandardStream::Input)) {
        context.out << answer << '\n';
    }
    if (answer == "system" || answer == "s") {
        return system;
    }
    if (answer == "user" || answer == "u") {
        return user;
    }
    return std::nullopt;
}

}  // namespace

int removeCommand(Context& context) {
    const std::string& wanted = context.options.operands.at(0);
    const WellKnownFolders& folders = context.folders;
    const std::vector<AdobeExtension> extensions = readInstalledExtensions(folders, VendorExtensions::Shown);

    Match user = findIn(folders, extensions, ExtensionScope::User, wanted);
    Match system;
    if (!context.options.user) {
        system = findIn(folders, extensions, ExtensionScope::System, wanted);
    }
    for (const Match* match : {&system, &user}) {
        if (!match->ambiguous.empty()) {
            context.err << "plugwell-cli: several extensions have the bundle id '" << wanted
                        << "'; name the folder to remove instead:\n";
            for (const fs::path& folder : match->ambiguous) {
                context.err << "  " << folder.filename().string() << '\n';
            }
            return kFailed;
        }
    }
    if (!system.target && !user.target) {
        context.err << "plugwell-cli: '" << wanted << "' is not installed: no extension with that bundle id "
                    << "or folder name in ";
        if (!context.options.user) {
            context.err << folders.extensionsFolder().string() << " or ";
        }
        context.err << folders.userExtensionsFolder().string() << '\n';
        return kFailed;
    }

    Target target = system.target ? *system.target : *user.target;
    if (system.target && user.target) {
        // --yes cannot tell which one was meant, and guessing would remove the wrong copy.
        if (context.options.yes) {
            context.err << "plugwell-cli: '" << wanted << "' is installed both for all users ("
                        << system.target->folder.string() << ") and for you (" << user.target->folder.string()
                        << "); add --user to remove yours, or leave out --yes and answer which\n";
            return kUsage;
        }
        const std::optional<Target> chosen = choose(context, *system.target, *user.target);
        if (!chosen) {
            context.out << "Nothing was removed.\n";
            return kDeclined;
        }
        target = *chosen;
    } else if (!context.options.yes &&
               !confirm(context, "Remove " + target.name + " " + forWhom(target.scope) + " (" +
                                     target.folder.string() + ")?")) {
        context.out << "Nothing was removed.\n";
        return kDeclined;
    }

    // The user's own folder needs no runner at all: a copy of the program without one still removes.
    std::unique_ptr<PrivilegedRunner> runner;
    if (target.scope == ExtensionScope::System) {
        runner = PrivilegedRunner::create(folders, context.executableDir, /*directWhenRoot=*/true);
    }
    AdobeExtensionManager manager(folders, runner.get());
    const Outcome outcome = manager.Remove(target.folder);
    if (outcome.succeeded()) {
        context.out << outcome.message << '\n';
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
