/*
 * Turns load-model verdicts into JSON arrays and terminal lines. writeLoadsJson drops
 * unknown-host-code reasons from the verdict's extension-wide reasons and passes the rest to
 * writeHostLoadsJson. That function repeats them inside every host's reasons list, before that
 * host's own, and writeReasonsJson writes each list. The print functions produce terminal text,
 * passing every message through terminalText.
 */
#include "cli/LoadText.h"

#include "cli/Json.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

void writeReasonsJson(std::ostream& out, const std::vector<LoadProblem>& reasons) {
    out << '[';
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        // The separator goes before every element but the first, so there is no trailing comma;
        // each writer here uses the same pattern.
        out << (i ? ", " : "") << "{\"code\": " << json::quote(loadReasonCode(reasons[i].reason))
            << ", \"message\": " << json::quote(reasons[i].message)
            << ", \"fix\": " << json::quote(reasons[i].fix) << '}';
    }
    out << ']';
}

void writeHostLoadsJson(std::ostream& out, const std::vector<HostLoad>& hosts,
                        const std::vector<LoadProblem>& extensionReasons) {
    out << '[';
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        const HostLoad& host = hosts[i];
        out << (i ? ", " : "") << "{\"code\": " << json::quote(host.host.signature)
            << ", \"name\": " << json::quote(host.host.name)
            << ", \"version\": " << json::quote(host.host.version)
            << ", \"cep\": " << (host.cep ? json::quote(*host.cep) : "null")
            << ", \"loads\": " << (host.loads ? "true" : "false") << ", \"reasons\": ";
        // Each host gets its own copy: extension-wide reasons first, then the host's own, so 2
        // shared and 1 own give 3 entries.
        std::vector<LoadProblem> reasons = extensionReasons;
        reasons.insert(reasons.end(), host.reasons.begin(), host.reasons.end());
        writeReasonsJson(out, reasons);
        out << '}';
    }
    out << ']';
}

void writeLoadsJson(std::ostream& out, const LoadVerdict& verdict) {
    std::vector<LoadProblem> everywhere;
    for (const LoadProblem& reason : verdict.reasons) {
        if (reason.reason != LoadReason::UnknownHostCode) {
            everywhere.push_back(reason);
        }
    }
    writeHostLoadsJson(out, verdict.hosts, everywhere);
}

std::string hostText(const AdobeApp& host) {
    // Falls back to the host's signature when it has no name, and leaves out the parentheses when
    // the version is empty.
    const std::string name = host.name.empty() ? host.signature : host.name;
    return terminalText(host.version.empty() ? name : name + " (" + host.version + ")");
}

void printReason(std::ostream& out, const LoadProblem& reason, const std::string& indent) {
    out << indent << terminalText(reason.message) << '\n'
        << indent << "Fix: " << terminalText(reason.fix) << '\n';
}

void printHostLoads(std::ostream& out, const std::vector<HostLoad>& hosts, const std::string& indent) {
    for (const HostLoad& host : hosts) {
        if (host.loads) {
            out << indent << "loads in " << hostText(host.host) << '\n';
            continue;
        }
        // The colon appears only when reason lines follow, each indented two spaces deeper.
        out << indent << "does not load in " << hostText(host.host) << (host.reasons.empty() ? "\n" : ":\n");
        for (const LoadProblem& reason : host.reasons) {
            printReason(out, reason, indent + "  ");
        }
    }
}

}  // namespace plugwell::cli
