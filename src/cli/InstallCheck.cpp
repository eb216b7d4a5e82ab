/*
 * Prints a package check's summary, then decides whether installing may go on. A refusal prints
 * its reasons and fails. An ask verdict without --yes prints its reasons and asks for
 * confirmation.
 */
#include <ostream>

#include "cli/Cli.h"
#include "cli/Summary.h"
#include "install/PackageCheck.h"

namespace plugwell::cli {

// A returned value is the exit code to stop with; nullopt means the install may proceed.
std::optional<int> checkBeforeInstall(Context& context, const PackageCheck& check) {
    printCheckSummary(context.out, check);
    context.out << '\n';
    if (check.verdict == Verdict::Refuse) {
        for (const std::string& reason : check.reasons()) {
            context.err << "plugwell-cli: " << terminalText(reason) << '\n';
        }
        context.err << "plugwell-cli: the package was refused; nothing was installed.\n";
        return kFailed;
    }
    if (check.verdict == Verdict::Ask && !context.options.yes) {
        for (const std::string& reason : check.reasons()) {
            context.out << terminalText(reason) << '\n';
        }
        if (!confirm(context, "Install anyway?")) {
            context.err << "plugwell-cli: nothing was installed.\n";
            return kDeclined;
        }
    }
    return std::nullopt;
}

}  // namespace plugwell::cli
