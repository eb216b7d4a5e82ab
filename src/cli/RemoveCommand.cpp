#include <iostream>
#include <ostream>

#include "cli/Cli.h"
#include "cli/OutcomeJson.h"
#include "platform/Terminal.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

const char* forWhom(ExtensionScope scope) {
    return scope == ExtensionScope::User ? "for you only" : "for all users";
}

// Both folders hold the extension: the user picks one. The answer is read like every confirmation
// (a terminal or a pipe); it also confirms the removal.
std::optional<FoundExtension> choose(Context& context, const FoundExtension& system,
                                     const FoundExtension& user) {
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

namespace {

// What remove --json tells of the folder removed: its bundle id and version as listed before.
ActedOn removedExtension(const Engine& engine, const FoundExtension& target) {
    ActedOn acted{"", "", target.folder.string(), scopeName(target.scope), "removed"};
    for (const AdobeExtension& extension : engine.extensions(VendorExtensions::Shown)) {
        if (extension.path && *extension.path == target.folder) {
            acted.bundleId = extension.bundleId;
            acted.version = extension.version;
        }
    }
    return acted;
}

}  // namespace

int removeCommand(Context& context) {
    const Options& options = context.options;
    const std::string& wanted = options.operands.at(0);
    const auto fail = [&](int status, Cause cause, const std::string& message) {
        if (options.json) {
            writeOutcomeJson(context.out, OutcomeReport::failure(cause, message));
        }
        context.err << "plugwell-cli: " << message << '\n';
        return status;
    };
    const std::optional<ExtensionScope> scope = options.user     ? std::optional(ExtensionScope::User)
                                                : options.system ? std::optional(ExtensionScope::System)
                                                                 : std::nullopt;
    const FoundExtensions found = context.engine.find(wanted, scope);
    if (!found.found()) {
        return fail(kFailed, Cause::NotFound, found.problem);
    }

    FoundExtension target = found.system ? *found.system : *found.user;
    if (found.inBothScopes()) {
        // --yes cannot tell which one was meant, and guessing would remove the wrong copy.
        if (options.yes) {
            return fail(kNeedsConfirmation, Cause::NeedsConfirmation,
                        "'" + wanted + "' is installed both for all users (" + found.system->folder.string() +
                            ") and for you (" + found.user->folder.string() +
                            "); add --system to remove the shared copy or --user to remove yours, or leave "
                            "out --yes and answer which");
        }
        const std::optional<FoundExtension> chosen = choose(context, *found.system, *found.user);
        if (!chosen) {
            context.out << "Nothing was removed.\n";
            return kDeclined;
        }
        target = *chosen;
    } else if (!options.yes && !confirm(context, "Remove " + target.name + " " + forWhom(target.scope) +
                                                     " (" + target.folder.string() + ")?")) {
        context.out << "Nothing was removed.\n";
        return kDeclined;
    }

    const ActedOn acted = options.json ? removedExtension(context.engine, target) : ActedOn{};
    const Outcome outcome = context.engine.remove(target.folder);
    if (options.json) {
        OutcomeReport report = OutcomeReport::failure(outcome.cause, outcome.message, outcome.details);
        if (outcome.succeeded()) {
            report.ok = true;
            report.change = "removed";
            report.extensions = {acted};
        }
        report.warnings = outcome.warnings;
        writeOutcomeJson(context.out, report);
    } else if (outcome.succeeded()) {
        context.out << outcome.message << '\n';
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
