#include <ostream>

#include "cli/Cli.h"
#include "cli/Summary.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

namespace {

// The engine's questions on the terminal: the check's reasons when it asks, then the information
// and license of each descriptor, each confirmed, or accepted at once with --yes.
class TerminalPrompter : public InstallPrompter {
public:
    explicit TerminalPrompter(Context& context) : m_context(context) {}

    bool confirmRisks(const std::vector<std::string>& reasons) override {
        if (m_context.options.yes) {
            return true;
        }
        for (const std::string& reason : reasons) {
            m_context.out << terminalText(reason) << '\n';
        }
        m_declinedRisks = !confirm(m_context, "Install anyway?");
        return !m_declinedRisks;
    }

    bool approve(ExtensionDetails& details) override {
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
    bool m_declinedRisks = false;
};

}  // namespace

int installCommand(Context& context) {
    const std::filesystem::path package = context.options.operands.at(0);
    // One extraction serves the check and the install: the plan checked is the plan carried out.
    const Scope scope = context.options.user ? Scope::User : Scope::System;
    CheckedPackage checked = context.engine.check(package, scope);
    // A new version of an extension that is disabled here: said, and the copy enabled first when
    // the user agrees, so that the install replaces it where hosts read it.
    bool enabled = false;
    for (const CheckedExtension& extension : checked.check().extensions) {
        const FoundExtensions disabled =
            context.engine.findDisabled(extension.planned.manifest.bundleId, scope);
        const std::optional<FoundExtension>& copy = scope == Scope::User ? disabled.user : disabled.system;
        if (!copy || extension.planned.manifest.bundleId.empty()) {
            continue;
        }
        const std::string name = terminalText(extension.planned.displayName());
        context.out << name << " is disabled (" << terminalText(copy->folder.string()) << ").\n";
        if (!context.options.yes &&
            !confirm(context,
                     "Enable it and install " + terminalText(extension.planned.manifest.version) + "?")) {
            context.out << "Nothing was installed; " << name << " stays disabled.\n";
            return kDeclined;
        }
        const Outcome outcome = context.engine.enable(copy->folder);
        if (!outcome.succeeded()) {
            return reportOutcome(context, outcome);
        }
        context.out << name << " was enabled.\n";
        enabled = true;
    }
    if (enabled) {
        checked = context.engine.check(package, scope);
    }
    checked.setReinstall(context.options.reinstall);
    const bool refused = checked.check().verdict == Verdict::Refuse;
    const std::vector<std::string> reasons = checked.check().reasons();
    // A package that could not be checked at all has nothing to summarise.
    if (!checked.failure()) {
        printCheckSummary(context.out, checked.check());
        context.out << '\n';
    }

    TerminalPrompter prompter(context);
    const Outcome outcome = context.engine.install(std::move(checked), prompter);
    if (outcome.succeeded()) {
        context.out << outcome.message << "\n";
        for (const std::filesystem::path& path : outcome.installed) {
            context.out << "  " << path.string() << '\n';
        }
        for (const Warning& warning : outcome.warnings) {
            context.out << "Warning: " << warning.message << '\n';
        }
    } else if (refused) {
        // The summary printed the verdict; these are its reasons.
        for (const std::string& reason : reasons) {
            context.err << "plugwell-cli: " << terminalText(reason) << '\n';
        }
        context.err << "plugwell-cli: the package was refused; nothing was installed.\n";
        return kFailed;
    } else if (prompter.declinedRisks()) {
        context.err << "plugwell-cli: nothing was installed.\n";
        return kDeclined;
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
