/*
 * Runs the engine's lint on the first operand and reports its findings. It writes either one JSON
 * object with a finding per line, or terminal text with a fix per finding. Any finding makes the
 * exit code kFailed.
 */
#include <ostream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

int lintCommand(Context& context) {
    const LintReport report = context.engine.lint(context.options.operands.front());
    const std::vector<LintFinding>& findings = report.findings;
    if (context.options.json) {
        // "ok" is true only when there are no findings, matching the exit code returned below.
        context.out << "{\"schemaVersion\": 1, \"ok\": " << (findings.empty() ? "true" : "false")
                    << ", \"findings\": [";
        for (std::size_t i = 0; i < findings.size(); ++i) {
            const LintFinding& finding = findings[i];
            context.out << (i ? ",\n  " : "\n  ") << "{\"code\": " << json::quote(finding.code)
                        << ", \"file\": " << json::quote(finding.file)
                        << ", \"message\": " << json::quote(finding.message)
                        << ", \"fix\": " << json::quote(finding.fix) << '}';
        }
        // With no findings the array closes on the same line, giving "findings": [].
        context.out << (findings.empty() ? "]}\n" : "\n]}\n");
        return findings.empty() ? kDone : kFailed;
    }
    if (findings.empty()) {
        context.out << "No problems found.\n";
        return kDone;
    }
    for (const LintFinding& finding : findings) {
        context.out << terminalText(finding.file) << ": " << terminalText(finding.message)
                    << "\n  fix: " << terminalText(finding.fix) << '\n';
    }
    // The plural is chosen by count: 1 gives "1 problem found.", 3 gives "3 problems found."
    context.out << findings.size() << (findings.size() == 1 ? " problem" : " problems") << " found.\n";
    return kFailed;
}

}  // namespace plugwell::cli
