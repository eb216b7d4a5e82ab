#include <iostream>
#include <ostream>

#include "cli/Cli.h"
#include "cli/TerminalText.h"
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

int removeCommand(Context& context) {
    const std::string& wanted = context.options.operands.at(0);
    FoundExtensions found = context.engine.find(
        wanted, context.options.user ? std::optional(ExtensionScope::User) : std::nullopt);
    if (!found.found()) {
        // A disabled extension is removed from where it waits.
        FoundExtensions disabled = context.engine.findDisabled(
            wanted, context.options.user ? std::optional(ExtensionScope::User) : std::nullopt);
        if (disabled.found()) {
            found = std::move(disabled);
        }
    }
    if (!found.found()) {
        context.err << "plugwell-cli: " << found.problem << '\n';
        return kFailed;
    }

    FoundExtension target = found.system ? *found.system : *found.user;
    if (found.inBothScopes()) {
        // --yes cannot tell which one was meant, and guessing would remove the wrong copy.
        if (context.options.yes) {
            context.err << "plugwell-cli: '" << wanted << "' is installed both for all users ("
                        << found.system->folder.string() << ") and for you (" << found.user->folder.string()
                        << "); add --user to remove yours, or leave out --yes and answer which\n";
            return kUsage;
        }
        const std::optional<FoundExtension> chosen = choose(context, *found.system, *found.user);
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

    const Outcome outcome = context.engine.remove(target.folder);
    if (outcome.succeeded()) {
        context.out << outcome.message << '\n';
        for (const Warning& warning : outcome.warnings) {
            context.out << "Warning: " << terminalText(warning.message) << '\n';
        }
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
