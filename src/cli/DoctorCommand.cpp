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

// The debug-mode switches for the report. Preferences that cannot be read count as off, as they do
// for the verdicts; `error` says why they could not be read.
struct DebugModeRead {
    std::vector<DebugModeState> states;
    std::string error;
};

DebugModeRead readDebugMode(const Engine& engine) {
    try {
        return {engine.debugMode(), {}};
    } catch (const Failure& failure) {
        if (failure.cause() == Cause::Internal) {
            throw;
        }
        DebugModeRead read;
        for (int csxs = kFirstCsxsVersion; csxs <= kLastCsxsVersion; ++csxs) {
            read.states.push_back({std::to_string(csxs), false});
        }
        read.error = failure.details().empty() ? failure.message()
                                               : failure.message() + " (" + failure.details() + ")";
        return read;
    }
}

std::string titleOf(const Diagnosis& diagnosis) {
    if (!diagnosis.extension) {
        return "The folder " + diagnosis.path.filename().string();
    }
    const AdobeExtension& e = *diagnosis.extension;
    return e.name + (e.version.empty() ? "" : " " + e.version);
}

void writeJson(std::ostream& out, const std::vector<Diagnosis>& diagnoses, const DebugModeRead& read) {
    const std::vector<DebugModeState>& debug = read.states;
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
    out << ']';
    if (!read.error.empty()) {
        out << ", \"error\": " << json::quote(read.error);
    }
    out << "}}\n";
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

void printText(Context& context, const std::vector<Diagnosis>& diagnoses, const DebugModeRead& read) {
    if (!read.error.empty()) {
        context.out << "Your debug-mode preferences could not be read, so debug mode counts as off for "
                       "every CEP version: "
                    << terminalText(read.error) << '\n';
    }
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

void report(Context& context, const std::vector<Diagnosis>& diagnoses) {
    if (context.options.json) {
        writeJson(context.out, diagnoses, readDebugMode(context.engine));
    } else {
        printText(context, diagnoses, readDebugMode(context.engine));
    }
}

int exitStatusOf(const std::vector<Diagnosis>& diagnoses) {
    for (const Diagnosis& diagnosis : diagnoses) {
        if (!diagnosis.verdict.loads()) {
            return kFailed;
        }
    }
    return kDone;
}

// Offers the fixes one by one, carries out those accepted, and judges again.
class Fixer {
public:
    Fixer(Context& context, std::string named, VendorExtensions vendor)
        : m_context(context),
          m_named(std::move(named)),
          m_vendor(vendor),
          m_say(context.options.json ? context.err : context.out) {}

    int run(std::vector<Diagnosis> diagnoses) {
        if (!m_context.options.json) {
            printText(m_context, diagnoses, readDebugMode(m_context.engine));
        }
        for (const LoadFix& fix : m_context.engine.folderFixes(diagnoses)) {
            offer(fix);
        }
        // Judged again first: an extension moved into place may be one that debug mode lets load.
        diagnoses = diagnose();
        if (const std::optional<LoadFix> debug = m_context.engine.debugModeFix(diagnoses)) {
            offer(*debug);
            diagnoses = diagnose();
        }
        if (m_offered == 0) {
            m_say << "\nNothing here has a fix that doctor can make safely.\n";
        } else if (!m_context.options.json) {
            m_say << "\nAfter the fixes:\n";
        }
        if (m_offered > 0 || m_context.options.json) {
            report(m_context, diagnoses);
        }
        if (m_offered > 0 && m_declined == m_offered) {
            return kDeclined;
        }
        return exitStatusOf(diagnoses);
    }

private:
    std::vector<Diagnosis> diagnose() const {
        std::vector<Diagnosis> diagnoses = m_context.engine.diagnose(m_named, m_vendor);
        if (m_context.options.host) {
            keepHost(diagnoses, *m_context.options.host);
        }
        return diagnoses;
    }

    void offer(const LoadFix& fix) {
        m_say << '\n' << terminalText(fix.description) << '\n';
        if (!fix.refusal.empty()) {
            m_say << "Not done: " << terminalText(fix.refusal) << '\n';
            return;
        }
        ++m_offered;
        if (!m_context.options.yes && !confirm(m_context, "Do it?")) {
            ++m_declined;
            m_say << "Not done.\n";
            return;
        }
        const Outcome outcome = m_context.engine.fix(fix);
        if (outcome.succeeded()) {
            handOver(m_context, {});
        }
        if (!outcome.succeeded()) {
            m_context.err << "plugwell-cli: " << terminalText(outcome.fullText()) << '\n';
            return;
        }
        m_say << terminalText(outcome.message) << '\n';
        for (const Warning& warning : outcome.warnings) {
            m_say << "Warning: " << terminalText(warning.message) << '\n';
        }
        // A folder asked for by its name is asked for by its new name from now on.
        if (fix.kind == LoadFix::Kind::HashInPath && fix.folder.filename() == m_named) {
            m_named = fix.source.filename().string();
        }
    }

    Context& m_context;
    std::string m_named;
    VendorExtensions m_vendor;
    std::ostream& m_say;  // the terminal, or stderr when stdout carries JSON
    int m_offered = 0;
    int m_declined = 0;
};

}  // namespace

int doctorCommand(Context& context) {
    const std::vector<std::string>& operands = context.options.operands;
    if (operands.size() > 1) {
        context.err << "plugwell-cli: doctor takes at most one extension\n"
                    << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    if (context.options.yes && !context.options.fix) {
        context.err << "plugwell-cli: --yes applies to doctor only with --fix\n"
                    << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    if (context.options.fix && context.options.json && !context.options.yes) {
        context.err << "plugwell-cli: doctor --fix --json asks no questions: add --yes\n"
                    << "Try 'plugwell-cli --help' for more information.\n";
        return kUsage;
    }
    const std::string named = operands.empty() ? std::string() : operands[0];
    // A vendor's extension is shown when asked for by name, as remove finds it.
    const VendorExtensions vendor =
        named.empty() && !context.options.all ? VendorExtensions::Hidden : VendorExtensions::Shown;
    if (context.options.fix && context.options.allUsers) {
        context.err
            << "plugwell-cli: doctor --fix acts for one user: name it with --for-user, not --all-users\n";
        return kUsage;
    }
    std::vector<Diagnosis> diagnoses = context.engine.diagnose(named, vendor);
    if (context.options.allUsers) {
        // Each user's copies judged against that user's own debug-mode switches.
        for (const auto& [account, folders] : otherUsers(context)) {
            const Engine engine(folders, nullptr);
            for (Diagnosis& diagnosis : engine.diagnose(named, vendor)) {
                if (diagnosis.scope == ExtensionScope::User) {
                    diagnoses.push_back(std::move(diagnosis));
                }
            }
        }
    }
    if (!named.empty() && diagnoses.empty()) {
        context.err << "plugwell-cli: no installed extension has the bundle id or folder name '"
                    << terminalText(named) << "'\n";
        return kFailed;
    }
    if (context.options.host) {
        keepHost(diagnoses, *context.options.host);
    }
    if (context.options.fix) {
        return Fixer(context, named, vendor).run(std::move(diagnoses));
    }
    report(context, diagnoses);
    return exitStatusOf(diagnoses);
}

}  // namespace plugwell::cli
