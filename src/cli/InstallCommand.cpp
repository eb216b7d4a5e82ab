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
    CheckedPackage checked =
        context.engine.checkToInstall(package, context.options.user ? Scope::User : Scope::System);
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
