#include <algorithm>
#include <ostream>
#include <sstream>

#include "catalogue/CepVersions.h"
#include "catalogue/Compatibility.h"
#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/LoadText.h"
#include "cli/TerminalText.h"

namespace plugwell::cli {

namespace {

constexpr std::size_t kLogLines = 5;

// What the user asked about: with --host, only the extensions that name the host, and of them
// only that host's verdict.
void keepHost(std::vector<Diagnosis>& diagnoses, const std::string& code) {
    std::erase_if(diagnoses, [&](const Diagnosis& d) { return d.extension && !d.extension->hasApp(code); });
    for (Diagnosis& diagnosis : diagnoses) {
        std::erase_if(diagnosis.verdict.hosts,
                      [&](const HostLoad& h) { return !sameHost(code, h.host.signature); });
    }
}

std::string titleOf(const Diagnosis& diagnosis) {
    if (!diagnosis.extension) {
        return "The folder " + diagnosis.path.filename().string();
    }
    const AdobeExtension& e = *diagnosis.extension;
    return e.name + (e.version.empty() ? "" : " " + e.version);
}

void writeJson(std::ostream& out, const std::vector<Diagnosis>& diagnoses,
               const std::vector<DebugModeState>& debug) {
    out << "{\"schemaVersion\": 1, \"extensions\": [";
    for (std::size_t i = 0; i < diagnoses.size(); ++i) {
        const Diagnosis& d = diagnoses[i];
        const AdobeExtension* e = d.extension ? &*d.extension : nullptr;
        out << (i ? ",\n " : "\n ") << "{\"bundleId\": " << (e ? json::quote(e->bundleId) : "null")
            << ", \"name\": " << json::quote(e ? e->name : d.path.filename().string())
            << ", \"version\": " << (e ? json::quote(e->version) : "null")
            << ", \"path\": " << json::quote(d.path.string())
            << ", \"scope\": " << json::quote(scopeName(d.scope))
            << ", \"loads\": " << (d.verdict.loads() ? "true" : "false") << ", \"reasons\": ";
        writeReasonsJson(out, d.verdict.reasons);
        out << ", \"hosts\": ";
        writeHostLoadsJson(out, d.verdict.hosts);
        out << '}';
    }
    out << (diagnoses.empty() ? "]" : "\n]") << ", \"debugMode\": {\"versions\": [";
    for (std::size_t i = 0; i < debug.size(); ++i) {
        out << (i ? ", " : "") << "{\"csxs\": " << json::quote(debug[i].csxs)
            << ", \"enabled\": " << (debug[i].enabled ? "true" : "false") << '}';
    }
    out << "]}}\n";
}

// The host's own words on the extension, where its CEP log names it.
void printLogLines(Context& context, const Diagnosis& diagnosis) {
    if (!diagnosis.extension) {
        return;
    }
    for (const HostLoad& host : diagnosis.verdict.hosts) {
        const std::optional<int> major = host.cep ? cepMajor(*host.cep) : std::nullopt;
        if (host.loads || !major) {
            continue;
        }
        const std::vector<std::string> lines =
            context.engine.cepLogLines(host.host, *major, diagnosis.extension->bundleId, kLogLines);
        if (lines.empty()) {
            continue;
        }
        context.out << "  The CEP " << *major << " log of " << hostText(host.host) << " says:\n";
        for (const std::string& line : lines) {
            context.out << "    " << terminalText(line) << '\n';
        }
    }
}

void printText(Context& context, const std::vector<Diagnosis>& diagnoses) {
    if (diagnoses.empty()) {
        context.out << "No extensions installed";
        if (context.options.host) {
            context.out << " for " << terminalText(*context.options.host);
        }
        context.out << ".\n";
        return;
    }
    for (const Diagnosis& d : diagnoses) {
        const std::string where = std::string(" [") + scopeName(d.scope) + "]";
        if (d.verdict.loads()) {
            std::string hosts;
            for (const HostLoad& host : d.verdict.hosts) {
                hosts += (hosts.empty() ? "" : ", ") + hostText(host.host);
            }
            context.out << terminalText(titleOf(d)) << where << ": loads in " << hosts << ".\n";
            continue;
        }
        const bool somewhere = std::any_of(d.verdict.hosts.begin(), d.verdict.hosts.end(),
                                           [](const HostLoad& h) { return h.loads; });
        context.out << '\n'
                    << terminalText(titleOf(d)) << where
                    << (somewhere ? " does not load everywhere it is for.\n" : " does not load.\n");
        context.out << "  Folder: " << terminalText(d.path.string()) << '\n';
        for (const LoadProblem& reason : d.verdict.reasons) {
            printReason(context.out, reason, "  ");
        }
        printHostLoads(context.out, d.verdict.hosts, "  ");
        printLogLines(context, d);
    }
}

}  // namespace

int doctorCommand(Context& context) {
    const std::vector<std::string>& operands = context.options.operands;
    if (operands.size() > 1) {
        context.err << "plugwell-cli: doctor takes at most one extension\n"
                    << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    const std::string named = operands.empty() ? std::string() : operands[0];
    // A vendor's extension is shown when asked for by name, as remove finds it.
    const VendorExtensions vendor =
        named.empty() && !context.options.all ? VendorExtensions::Hidden : VendorExtensions::Shown;
    std::vector<Diagnosis> diagnoses = context.engine.diagnose(named, vendor);
    if (!named.empty() && diagnoses.empty()) {
        context.err << "plugwell-cli: no installed extension has the bundle id or folder name '"
                    << terminalText(named) << "'\n";
        return kFailed;
    }
    if (context.options.host) {
        keepHost(diagnoses, *context.options.host);
    }
    if (context.options.json) {
        writeJson(context.out, diagnoses, context.engine.debugMode());
    } else {
        printText(context, diagnoses);
    }
    for (const Diagnosis& diagnosis : diagnoses) {
        if (!diagnosis.verdict.loads()) {
            return kFailed;
        }
    }
    return kDone;
}

}  // namespace plugwell::cli
