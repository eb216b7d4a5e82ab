#include <ostream>

#include "cli/Cli.h"
#include "cli/OutcomeJson.h"
#include "cli/TerminalText.h"
#include "install/Disabling.h"

// disable and enable: an extension moved out of the folder hosts read, and back, nothing deleted.
namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

const char* forWhom(ExtensionScope scope) {
    return scope == ExtensionScope::User ? "for you only" : "for all users";
}

void writeJson(Context& context, const Outcome& outcome, bool enable, const FoundExtension* target,
               const AdobeExtension* extension) {
    OutcomeReport report = OutcomeReport::failure(outcome.cause, outcome.message, outcome.details);
    report.ok = outcome.succeeded();
    const std::string change = enable ? "enabled" : "disabled";
    if (report.ok) {
        report.change = change;
    }
    if (report.ok && target != nullptr) {
        report.extensions.push_back({extension ? extension->bundleId : "",
                                     extension ? extension->version : "", target->folder.string(),
                                     std::string(scopeName(target->scope)), change});
    }
    report.warnings = outcome.warnings;
    writeOutcomeJson(context.out, report);
}

int moveCommand(Context& context, bool enable) {
    const Options& options = context.options;
    const std::string& wanted = options.operands.at(0);
    if (options.user && options.system) {
        context.err << "plugwell-cli: --user and --system cannot be given together\n";
        return kUsage;
    }
    const std::optional<ExtensionScope> scope = options.user     ? std::optional(ExtensionScope::User)
                                                : options.system ? std::optional(ExtensionScope::System)
                                                                 : std::nullopt;
    const FoundExtensions found =
        enable ? context.engine.findDisabled(wanted, scope) : context.engine.find(wanted, scope);
    const auto fail = [&](const Outcome& outcome, const FoundExtension* target) {
        if (options.json) {
            writeJson(context, outcome, enable, target, nullptr);
        }
        return reportOutcome(context, outcome);
    };
    if (!found.found()) {
        return fail(Outcome::failed(Cause::NotFound, found.problem), nullptr);
    }
    FoundExtension target = found.system ? *found.system : *found.user;
    const std::string verb = enable ? "Enable" : "Disable";
    if (found.inBothScopes()) {
        context.err << "plugwell-cli: '" << wanted << "' is " << (enable ? "disabled" : "installed")
                    << " both for all users (" << found.system->folder.string() << ") and for you ("
                    << found.user->folder.string() << "); add --system or --user to say which\n";
        return kNeedsConfirmation;
    }
    if (!options.yes && !confirm(context, verb + " " + target.name + " " + forWhom(target.scope) + " (" +
                                              target.folder.string() + ")?")) {
        context.out << "Nothing was changed.\n";
        return kDeclined;
    }
    // What the extension is, for the JSON answer: read before it moves.
    std::optional<AdobeExtension> extension;
    for (const AdobeExtension& e :
         enable ? context.engine.disabledExtensions() : context.engine.extensions(VendorExtensions::Shown)) {
        if (e.path && e.path->lexically_normal() == target.folder.lexically_normal()) {
            extension = e;
        }
    }
    const Outcome outcome =
        enable ? context.engine.enable(target.folder) : context.engine.disable(target.folder);
    if (options.json) {
        if (outcome.succeeded()) {
            target.folder =
                enable ? context.engine.folders().extensionsFolder(target.scope) / target.folder.filename()
                       : disabledFolder(context.engine.folders(), target.scope) / target.folder.filename();
        }
        writeJson(context, outcome, enable, &target, extension ? &*extension : nullptr);
    } else if (outcome.succeeded()) {
        context.out << outcome.message << '\n';
    }
    return reportOutcome(context, outcome);
}

}  // namespace

int disableCommand(Context& context) {
    return moveCommand(context, false);
}

int enableCommand(Context& context) {
    return moveCommand(context, true);
}

}  // namespace plugwell::cli
