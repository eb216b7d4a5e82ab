#include <exception>
#include <ostream>
#include <sstream>

#include "cli/Cli.h"
#include "cli/Json.h"
#include "cli/LoadText.h"
#include "cli/Summary.h"
#include "cli/Table.h"
#include "platform/BothCores.h"

namespace plugwell::cli {

namespace {

// A signature check of every record, on both cores, kept in list order. What a check throws is
// kept with its record and thrown where the record's output would have begun.
struct CheckedSignatures {
    std::vector<SignatureReport> reports;
    std::vector<std::exception_ptr> errors;

    const SignatureReport& at(std::size_t i) const {
        if (errors[i]) {
            std::rethrow_exception(errors[i]);
        }
        return reports[i];
    }
};

CheckedSignatures checkSignatures(const Engine& engine, const std::vector<AdobeExtension>& extensions) {
    CheckedSignatures checked;
    checked.reports.resize(extensions.size());
    checked.errors.resize(extensions.size());
    onBothCores(extensions.size(), [&](std::size_t i) {
        try {
            checked.reports[i] = engine.signatureOf(extensions[i]);
        } catch (...) {
            checked.errors[i] = std::current_exception();
        }
    });
    return checked;
}

}  // namespace

int listCommand(Context& context) {
    std::vector<AdobeExtension> extensions =
        context.engine.extensions(context.options.all ? VendorExtensions::Shown : VendorExtensions::Hidden);
    // The disabled ones follow, marked: hosts do not see them, the user does.
    std::size_t enabled = extensions.size();
    for (AdobeExtension& disabled : context.engine.disabledExtensions()) {
        if (context.options.all || !isVendorBundleId(disabled.bundleId)) {
            extensions.push_back(std::move(disabled));
        }
    }
    if (context.options.host) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < enabled; ++i) {
            kept += extensions[i].hasApp(*context.options.host) ? 1 : 0;
        }
        std::erase_if(extensions, [&](const AdobeExtension& e) { return !e.hasApp(*context.options.host); });
        enabled = kept;
    }
    const auto path = [](const AdobeExtension& e) { return e.path ? e.path->string() : ""; };

    if (context.options.json) {
        const CheckedSignatures signatures = checkSignatures(context.engine, extensions);
        const LoadMachine machine = context.engine.loadMachine();
        // Built whole and written once; what was built is still written when a record fails.
        std::ostringstream out;
        const auto flush = [&] { context.out << std::move(out).str(); };
        out << '[';
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            const AdobeExtension& e = extensions[i];
            out << (i ? ",\n " : "\n ") << "{\"name\": " << json::quote(e.name)
                << ", \"version\": " << json::quote(e.version)
                << ", \"bundleId\": " << json::quote(e.bundleId)
                << ", \"path\": " << (e.path ? json::quote(path(e)) : "null")
                << ", \"scope\": " << json::quote(scopeName(e.scope)) << ", \"hosts\": [";
            for (std::size_t h = 0; h < e.hostApps.size(); ++h) {
                const ManifestHost& host = e.hostApps[h];
                out << (h ? ", " : "") << "{\"code\": " << json::quote(host.code)
                    << ", \"minVersion\": " << json::quote(host.range.min)
                    << ", \"maxVersion\": " << json::quote(host.range.max) << '}';
            }
            out << "], \"signature\": ";
            if (signatures.errors[i]) {
                flush();
            }
            writeSignatureJson(out, signatures.at(i));
            out << ", \"record\": " << (context.engine.installRecord(e) ? "true" : "false")
                << ", \"loads\": ";
            writeLoadsJson(out, context.engine.loadsOf(e, signatures.at(i), machine));
            out << '}';
        }
        out << (extensions.empty() ? "]\n" : "\n]\n");
        flush();
        return kDone;
    }
    if (extensions.empty()) {
        context.out << "No extensions installed";
        if (context.options.host) {
            context.out << " for " << *context.options.host;
        }
        context.out << ".\n";
        return kDone;
    }
    const CheckedSignatures signatures = checkSignatures(context.engine, extensions);
    std::vector<std::vector<std::string>> rows;
    rows.reserve(extensions.size());
    for (std::size_t i = 0; i < extensions.size(); ++i) {
        const AdobeExtension& e = extensions[i];
        std::string hosts;
        for (const ManifestHost& host : e.hostApps) {
            if (!hosts.empty()) {
                hosts += ',';
            }
            hosts += host.code;
        }
        rows.push_back({e.name, e.version, e.bundleId, hosts,
                        std::string(scopeName(e.scope)) + (i >= enabled ? " (disabled)" : ""),
                        signatureSummary(signatures.at(i)), path(e)});
    }
    printTable(context.out, {"NAME", "VERSION", "BUNDLE ID", "HOSTS", "SCOPE", "SIGNATURE", "FOLDER"}, rows);
    return kDone;
}

}  // namespace plugwell::cli
