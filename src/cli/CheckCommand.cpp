/*
 * Runs the check command. It confirms the operand is a regular file, has the engine check the
 * package for the user or the system scope, and reports damage, a failure outcome, or the check
 * itself. The check is written as hand-built JSON or as a plain summary, and its verdict becomes
 * the exit status. The JSON writers quote every string through json::quote. Each array puts its
 * items on their own indented lines, and an empty array prints as "[]".
 */
#include <ostream>

#include "catalogue/Compatibility.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/LoadText.h"
#include "cli/OutcomeJson.h"
#include "cli/Summary.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

// Used for requiredRuntime, so a manifest without one gives JSON null rather than "".
std::string quoteOrNull(const std::string& text) {
    return text.empty() ? "null" : json::quote(text);
}

void writeExtension(std::ostream& out, const CheckedExtension& extension) {
    const Manifest& manifest = extension.planned.manifest;
    out << "{\"bundleId\": " << json::quote(manifest.bundleId) << ", \"name\": " << json::quote(manifest.name)
        << ", \"version\": " << json::quote(manifest.version) << ", \"hosts\": [";
    // minVersion and maxVersion are the parsed bounds, not the version text: "[14.0,99.9)" gives
    // "14.0" and "99.9", and a missing bound gives "" rather than null.
    for (std::size_t h = 0; h < manifest.hosts.size(); ++h) {
        const ManifestHost& host = manifest.hosts[h];
        out << (h ? ", " : "") << "{\"code\": " << json::quote(host.code)
            << ", \"minVersion\": " << json::quote(host.range.min)
            << ", \"maxVersion\": " << json::quote(host.range.max) << '}';
    }
    out << "], \"requiredRuntime\": " << quoteOrNull(manifest.requiredRuntime) << ", \"installed\": ";
    // "installed" is null when no copy of the bundle is installed.
    if (const std::optional<InstalledCopy>& installed = extension.planned.installed) {
        out << "{\"version\": " << json::quote(installed->version)
            << ", \"path\": " << json::quote(installed->path.string())
            << ", \"scope\": " << json::quote(installed->scope == Scope::User ? "user" : "system") << '}';
    } else {
        out << "null";
    }
    out << ", \"change\": " << json::quote(versionChangeName(extension.change)) << ", \"compatibleHosts\": [";
    for (std::size_t h = 0; h < extension.compatibleHosts.size(); ++h) {
        const AdobeApp& host = extension.compatibleHosts[h];
        // The host's "code" is the AdobeApp's signature field.
        out << (h ? ", " : "") << "{\"code\": " << json::quote(host.signature)
            << ", \"name\": " << json::quote(host.name) << ", \"version\": " << json::quote(host.version)
            << '}';
    }
    out << "], \"loads\": ";
    writeLoadsJson(out, extension.loads);
    out << '}';
}

void writeJson(std::ostream& out, const CheckedPackage& checked) {
    const PackageCheck& check = checked.check();
    out << "{\"schemaVersion\": " << kSchemaVersion
        << ", \"package\": " << json::quote(check.package.string()) << ", \"ok\": true, \"extensions\": [";
    for (std::size_t i = 0; i < check.extensions.size(); ++i) {
        // The first item is preceded by "\n  " and later ones by ",\n  ". The closing "\n ]" is
        // only used when items were written, so two extensions give "[\n  {...},\n  {...}\n ]".
        out << (i ? ",\n  " : "\n  ");
        writeExtension(out, check.extensions[i]);
    }
    out << (check.extensions.empty() ? "]" : "\n ]") << ", \"placements\": [";
    for (std::size_t i = 0; i < check.placements.size(); ++i) {
        out << (i ? ",\n  " : "\n  ")
            << "{\"source\": " << json::quote(checked.pathInPackage(check.placements[i].source))
            << ", \"destination\": " << json::quote(check.placements[i].destination.string()) << '}';
    }
    out << (check.placements.empty() ? "]" : "\n ]") << ", \"skipped\": [";
    for (std::size_t i = 0; i < check.skipped.size(); ++i) {
        const SkippedEntry& skipped = check.skipped[i];
        out << (i ? ",\n  " : "\n  ") << "{\"source\": " << json::quote(skipped.source)
            << ", \"destination\": " << json::quote(skipped.destination)
            << ", \"reason\": " << json::quote(skipped.reason) << '}';
    }
    out << (check.skipped.empty() ? "]" : "\n ]") << ", \"signature\": ";
    if (check.signature) {
        writeSignatureJson(out, *check.signature);
    } else {
        out << "null";
    }
    out << ", \"warnings\": [";
    for (std::size_t i = 0; i < check.warnings.size(); ++i) {
        out << (i ? ",\n  " : "\n  ") << "{\"code\": " << json::quote(warningCodeName(check.warnings[i].code))
            << ", \"message\": " << json::quote(check.warnings[i].message) << '}';
    }
    out << (check.warnings.empty() ? "]" : "\n ]")
        << ", \"verdict\": " << json::quote(verdictName(check.verdict)) << "}\n";
}

}  // namespace

int checkCommand(Context& context) {
    const fs::path package = context.options.operands.at(0);
    std::error_code error;
    // Missing paths, folders and unreadable entries stop here, before the engine runs. The
    // system's message is shown when there is one, else "it is not a file".
    if (!fs::is_regular_file(package, error)) {
        context.err << "plugwell-cli: cannot read '" << terminalText(package.string())
                    << "': " << (error ? error.message() : "it is not a file") << '\n';
        return kFailed;
    }
    // The check's only writes go to its private folder, removed when the command ends.
    const CheckedPackage checked =
        context.engine.check(package, context.options.user ? Scope::User : Scope::System);
    // Damage is checked before any failure outcome. In JSON mode a full object with ok false, a
    // refuse verdict and the error is still written to stdout, and the message goes to stderr in
    // both modes.
    if (const std::optional<ReaderFailure>& damage = checked.damage()) {
        if (context.options.json) {
            context.out
                << "{\"schemaVersion\": " << kSchemaVersion
                << ", \"package\": " << json::quote(package.string())
                << ", \"ok\": false, \"extensions\": [], \"placements\": [], \"skipped\": [], "
                   "\"signature\": null, \"warnings\": [], \"verdict\": \"refuse\", \"error\": {\"code\": "
                << damage->code << ", \"message\": " << json::quote(damage->message) << "}}\n";
        }
        context.err << "plugwell-cli: " << damage->message << '\n';
        return kFailed;
    }
    if (const std::optional<Outcome>& failure = checked.failure()) {
        // A failure outcome is reported and given an exit status by reportOutcome, not by this
        // command.
        return reportOutcome(context, *failure);
    }
    if (context.options.json) {
        writeJson(context.out, checked);
    } else {
        printCheckSummary(context.out, checked.check());
    }
    // A shell script reads the verdict from the exit status alone.
    switch (checked.check().verdict) {
        case Verdict::Install:
            return kDone;
        case Verdict::Ask:
            return kNeedsConfirmation;
        case Verdict::Refuse:
            return kRefused;
    }
    // This is reached only for a verdict value outside the three cases and treats it as a refusal.
    return kRefused;
}

}  // namespace plugwell::cli
