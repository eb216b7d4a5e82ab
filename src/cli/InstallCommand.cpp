#include <ostream>

#include "cli/Cli.h"
#include "install/AdobeExtensionManager.h"
#include "platform/PrivilegedRunner.h"
#include "platform/TemporaryFolder.h"

namespace plugwell::cli {

namespace {

// The information and license dialogs on the terminal: the details are printed, then confirmed,
// or accepted at once with --yes.
class TerminalPrompter : public InstallPrompter {
public:
    explicit TerminalPrompter(Context& context) : m_context(context) {}

    bool Approve(ExtensionDetails& details) override {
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
            details.Approved = true;
            return true;
        }
        if (!confirm(m_context, "Install " + details.title + "?")) {
            return false;
        }
        if (!details.Approved) {
            details.Approved = confirm(m_context, "Do you approve the license terms?");
        }
        return details.Approved;
    }

private:
    Context& m_context;
};

}  // namespace

int installCommand(Context& context) {
    const std::filesystem::path package = context.options.operands.at(0);
    const std::unique_ptr<PrivilegedRunner> runner =
        PrivilegedRunner::create(context.folders, context.executableDir, /*directWhenRoot=*/true);
    AdobeExtensionManager manager(context.folders, runner.get());
    TerminalPrompter prompter(context);

    // One extraction serves the check and the install: the plan checked is the plan carried out.
    TemporaryFolder workspace(context.folders.temporary);
    PackageCheck check;
    try {
        check = manager.Check(package, context.options.user ? Scope::User : Scope::System, workspace);
    } catch (const std::exception& error) {
        // Nothing to summarise (a damaged archive, a file that cannot be read): told in the
        // install's own words.
        return reportOutcome(context, PackageInstaller::failureOf(package, error));
    }
    if (const std::optional<int> stop = checkBeforeInstall(context, check)) {
        return *stop;
    }
    const Outcome outcome = manager.Install(check, workspace, prompter);
    if (outcome.succeeded()) {
        context.out << outcome.message << "\n";
        for (const std::filesystem::path& path : outcome.installed) {
            context.out << "  " << path.string() << '\n';
        }
        for (const Warning& warning : outcome.warnings) {
            context.out << "Warning: " << warning.message << '\n';
        }
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
