#include <algorithm>
#include <ostream>

#include "catalogue/Compatibility.h"
#include "cli/Cli.h"
#include "cli/OutcomeJson.h"
#include "cli/Summary.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

namespace {

// The option that answers the question a warning of the check puts, if it puts one: each kind of
// risk has its own, so that a fleet allowing downgrades does not also take unverified packages.
std::optional<std::string> permissionFor(WarningCode code) {
    switch (code) {
        case WarningCode::Downgrade:
            return "--allow-downgrade";
        case WarningCode::NoCompatibleHost:
            return "--allow-no-host";
        case WarningCode::Expired:
        case WarningCode::SignerChanged:
            return "--allow-unverified";
        case WarningCode::VendorId:
        case WarningCode::ReplacesOther:
            return "--force";
        default:
            return std::nullopt;
    }
}

bool granted(const Options& options, const std::string& flag) {
    return options.force || (flag == "--allow-downgrade" && options.allowDowngrade) ||
           (flag == "--allow-unverified" && options.allowUnverified) ||
           (flag == "--allow-no-host" && options.allowNoHost);
}

// The questions of an ask verdict that the options given do not answer: each reason with the
// option that would. A question of a kind no option names takes --force.
struct OpenQuestions {
    std::vector<std::string> reasons;
    std::vector<std::string> flags;  // in the order first needed, each once

    bool empty() const { return reasons.empty(); }
};

OpenQuestions openQuestions(const PackageCheck& check, const Options& options) {
    OpenQuestions open;
    if (check.verdict != Verdict::Ask) {
        return open;
    }
    bool anyKnown = false;
    for (const Warning& warning : check.warnings) {
        const std::optional<std::string> flag = permissionFor(warning.code);
        if (!flag) {
            continue;
        }
        anyKnown = true;
        if (granted(options, *flag)) {
            continue;
        }
        open.reasons.push_back(warning.message);
        if (std::find(open.flags.begin(), open.flags.end(), *flag) == open.flags.end()) {
            open.flags.push_back(*flag);
        }
    }
    if (!anyKnown && !options.force) {
        open.reasons = check.reasons();
        open.flags.push_back("--force");
    }
    return open;
}

std::string flagList(const std::vector<std::string>& flags) {
    std::string text;
    for (std::size_t i = 0; i < flags.size(); ++i) {
        text += (i == 0 ? "" : i + 1 == flags.size() ? " and " : ", ") + flags[i];
    }
    return text;
}

// The engine's questions on the terminal: the check's reasons when it asks, then the information
// and license of each descriptor, each confirmed, or accepted at once with --yes.
class TerminalPrompter : public InstallPrompter {
public:
    TerminalPrompter(Context& context, OpenQuestions open) : m_context(context), m_open(std::move(open)) {}

    // Only the questions no option answered are put; under --yes there are none left by now.
    bool confirmRisks(const std::vector<std::string>& /*reasons*/) override {
        if (m_open.empty() || m_context.options.yes) {
            return m_open.empty();
        }
        for (const std::string& reason : m_open.reasons) {
            m_context.out << terminalText(reason) << '\n';
        }
        m_declinedRisks = !confirm(m_context, "Install anyway?");
        return !m_declinedRisks;
    }

    bool approve(ExtensionDetails& details) override {
        if (m_context.options.json) {
            // --json goes with --yes: accepted, and nothing printed beside the one object.
            details.approved = true;
            return true;
        }
        std::ostream& out = m_context.out;
        out << details.title << '\n';
        if (!details.author.empty()) {
            out << "Author: " << details.author << '\n';
        }
        if (!details.description.empty()) {
            out << '\n' << details.description << '\n';
        }
        if (!details.licenseText.empty()) {
            out << "\nLicense Agreement\n\n" << details.licenseText << '\n';
        }
        out << '\n';
        if (m_context.options.yes) {
            details.approved = true;
            return true;
        }
        if (!confirm(m_context, "Install " + details.title + "?")) {
            return false;
        }
        if (!details.approved) {
            details.approved = confirm(m_context, "Do you approve the license terms?");
        }
        return details.approved;
    }

    // The user said no when the check asked.
    bool declinedRisks() const { return m_declinedRisks; }

private:
    Context& m_context;
    OpenQuestions m_open;
    bool m_declinedRisks = false;
};

// The extensions the install puts in place, each with its change, named by the catalogue's one
// name for a change so that every change the engine tells appears as it is.
std::vector<ActedOn> actedOn(const PackageCheck& check, bool user) {
    std::vector<ActedOn> extensions;
    for (const CheckedExtension& extension : check.extensions) {
        extensions.push_back({extension.planned.manifest.bundleId, extension.planned.manifest.version,
                              extension.planned.target.string(), user ? "user" : "system",
                              std::string(versionChangeName(extension.change))});
    }
    return extensions;
}

// The package's change: its first extension's (the top one of a package of several), "new" for a
// package that places files only.
std::string packageChange(const std::vector<ActedOn>& extensions) {
    return extensions.empty() ? std::string(versionChangeName(VersionChange::New))
                              : extensions.front().change;
}

}  // namespace

int installCommand(Context& context) {
    const Options& options = context.options;
    const std::filesystem::path package = options.operands.at(0);
    // One extraction serves the check and the install: the plan checked is the plan carried out.
    CheckedPackage checked = context.engine.check(package, options.user ? Scope::User : Scope::System);
    // A package file that is not there was never judged: a failure, as check says, not a refusal.
    const std::optional<Failure>& refusal = checked.check().refusal;
    const bool refused =
        checked.check().verdict == Verdict::Refuse && !(refusal && refusal->cause() == Cause::NotFound);
    const std::vector<std::string> reasons = checked.check().reasons();
    const std::vector<ActedOn> extensions = actedOn(checked.check(), options.user);
    OpenQuestions open = openQuestions(checked.check(), options);
    // A package that could not be checked at all has nothing to summarise.
    if (!checked.failure() && !options.json) {
        printCheckSummary(context.out, checked.check());
        context.out << '\n';
    }

    if (!checked.failure() && !refused && !open.empty() && options.yes) {
        const std::string hint = "add " + flagList(open.flags) + " to install anyway";
        if (options.json) {
            std::string message;
            for (const std::string& reason : open.reasons) {
                message += reason + " ";
            }
            writeOutcomeJson(context.out,
                             OutcomeReport::failure(Cause::NeedsConfirmation,
                                                    message + "Nothing was installed; " + hint + "."));
        }
        for (const std::string& reason : open.reasons) {
            context.err << "plugwell-cli: " << terminalText(reason) << '\n';
        }
        context.err << "plugwell-cli: nothing was installed; " << hint << ".\n";
        return kNeedsConfirmation;
    }

    TerminalPrompter prompter(context, std::move(open));
    const Outcome outcome = context.engine.install(std::move(checked), prompter);
    if (options.json) {
        OutcomeReport report;
        if (outcome.succeeded()) {
            report.ok = true;
            report.extensions = extensions;
            report.change = packageChange(extensions);
            report.warnings = outcome.warnings;
        } else {
            report = OutcomeReport::failure(outcome.cause, outcome.message, outcome.details);
        }
        writeOutcomeJson(context.out, report);
    }
    if (outcome.succeeded()) {
        handOver(context, outcome.installed);
        if (!options.json) {
            context.out << outcome.message << "\n";
            for (const std::filesystem::path& path : outcome.installed) {
                context.out << "  " << path.string() << '\n';
            }
            for (const Warning& warning : outcome.warnings) {
                context.out << "Warning: " << warning.message << '\n';
            }
        }
    } else if (refused) {
        // The summary printed the verdict; these are its reasons.
        for (const std::string& reason : reasons) {
            context.err << "plugwell-cli: " << terminalText(reason) << '\n';
        }
        context.err << "plugwell-cli: the package was refused; nothing was installed.\n";
        return kRefused;
    } else if (prompter.declinedRisks()) {
        context.err << "plugwell-cli: nothing was installed.\n";
        return kDeclined;
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
