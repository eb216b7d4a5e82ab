#include "cli/Summary.h"

#include "cli/LoadText.h"

#include "cli/Json.h"
#include "platform/Text.h"

namespace plugwell::cli {

namespace {

std::string quoteOrNull(const std::string& text) {
    return text.empty() ? "null" : json::quote(text);
}

void writeList(std::ostream& out, const std::vector<std::string>& items) {
    out << '[';
    for (std::size_t i = 0; i < items.size(); ++i) {
        out << (i ? ", " : "") << json::quote(items[i]);
    }
    out << ']';
}

}  // namespace

void writeSignatureJson(std::ostream& out, const SignatureReport& report) {
    out << "{\"status\": " << json::quote(signatureStatusName(report.status))
        << ", \"signer\": " << quoteOrNull(report.signer) << ", \"issuer\": " << quoteOrNull(report.issuer)
        << ", \"selfSigned\": " << (report.selfSigned ? "true" : "false")
        << ", \"notBefore\": " << quoteOrNull(report.notBefore)
        << ", \"notAfter\": " << quoteOrNull(report.notAfter)
        << ", \"timestamp\": " << quoteOrNull(report.timestamp) << ", \"mismatched\": ";
    writeList(out, report.mismatched);
    out << ", \"unlisted\": ";
    writeList(out, report.unlisted);
    out << '}';
}

void printCheckSummary(std::ostream& out, const PackageCheck& check) {
    out << "Package " << terminalText(check.package.filename().string()) << '\n';
    for (const CheckedExtension& extension : check.extensions) {
        const Manifest& manifest = extension.planned.manifest;
        // A manifest without a name is shown by its bundle id, once.
        out << "  " << terminalText(extension.planned.displayName()) << ' ' << terminalText(manifest.version);
        if (!manifest.name.empty()) {
            out << " (" << terminalText(manifest.bundleId) << ')';
        }
        out << ": " << versionChangeName(extension.change);
        if (extension.planned.installed) {
            out << " of " << terminalText(extension.planned.installed->version);
        }
        out << ", into " << terminalText(extension.planned.target.string()) << '\n';
        const std::string wanted = describeHosts(manifest);
        out << "    for " << (wanted.empty() ? "no host" : terminalText(wanted));
        if (!manifest.requiredRuntime.empty()) {
            out << ", CSXS " << terminalText(manifest.requiredRuntime);
        }
        out << "\n    fits ";
        if (extension.compatibleHosts.empty()) {
            out << "no installed host";
        }
        for (std::size_t i = 0; i < extension.compatibleHosts.size(); ++i) {
            const AdobeApp& host = extension.compatibleHosts[i];
            out << (i ? ", " : "") << terminalText(host.name.empty() ? host.signature : host.name) << ' '
                << terminalText(host.version);
        }
        out << '\n';
        // Where the panel will load once installed, and why not elsewhere.
        for (const LoadProblem& reason : extension.loads.reasons) {
            out << "    will not load: " << terminalText(reason.message) << '\n';
            out << "      fix: " << terminalText(reason.fix) << '\n';
        }
        for (const HostLoad& host : extension.loads.hosts) {
            if (host.loads) {
                out << "    will load in " << hostText(host.host) << '\n';
                continue;
            }
            for (const LoadProblem& reason : host.reasons) {
                out << "    will not load in " << hostText(host.host) << ": " << terminalText(reason.message)
                    << '\n';
                out << "      fix: " << terminalText(reason.fix) << '\n';
            }
        }
    }
    for (const Placement& placement : check.placements) {
        out << "  places " << terminalText(placement.destination.string()) << '\n';
    }
    for (const SkippedEntry& skipped : check.skipped) {
        out << "  skips " << terminalText(skipped.source) << ": " << terminalText(skipped.reason) << '\n';
    }
    if (check.signature) {
        out << "  signature: " << signatureSummary(*check.signature) << '\n';
    }
    for (const Warning& warning : check.warnings) {
        out << "  warning (" << warningCodeName(warning.code) << "): " << terminalText(warning.message)
            << '\n';
    }
    out << "Verdict: " << verdictName(check.verdict) << '\n';
}

std::string signatureSummary(const SignatureReport& report) {
    std::string text(signatureStatusName(report.status));
    if (!report.signer.empty()) {
        text += " (" + terminalText(report.signer) + ")";
    }
    return text;
}

}  // namespace plugwell::cli
