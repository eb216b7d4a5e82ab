#include <exception>
#include <functional>
#include <map>
#include <memory>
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

// A signature check of every record, on both cores, kept in list order, with where each loads
// when `judge` is given. What a check throws is kept with its record and thrown where the
// record's output would have begun; what judging throws where its verdict would have been written.
struct CheckedSignatures {
    std::vector<SignatureReport> reports;
    std::vector<std::exception_ptr> errors;
    std::vector<LoadVerdict> loads;
    std::vector<std::exception_ptr> loadErrors;

    const SignatureReport& at(std::size_t i) const {
        if (errors[i]) {
            std::rethrow_exception(errors[i]);
        }
        return reports[i];
    }
    const LoadVerdict& loadsAt(std::size_t i) const {
        if (loadErrors[i]) {
            std::rethrow_exception(loadErrors[i]);
        }
        return loads[i];
    }
};

using Judge = std::function<LoadVerdict(std::size_t, const SignatureReport&)>;

CheckedSignatures checkSignatures(const Engine& engine, const std::vector<AdobeExtension>& extensions,
                                  const Judge& judge = {}) {
    const auto memo = engine.rememberSignatures();
    CheckedSignatures checked;
    checked.reports.resize(extensions.size());
    checked.errors.resize(extensions.size());
    checked.loads.resize(judge ? extensions.size() : 0);
    checked.loadErrors.resize(judge ? extensions.size() : 0);
    onBothCores(extensions.size(), [&](std::size_t i) {
        try {
            checked.reports[i] = engine.signatureOf(extensions[i]);
        } catch (...) {
            checked.errors[i] = std::current_exception();
            return;
        }
        if (!judge) {
            return;
        }
        try {
            checked.loads[i] = judge(i, checked.reports[i]);
        } catch (...) {
            checked.loadErrors[i] = std::current_exception();
        }
    });
    return checked;
}

}  // namespace

int listCommand(Context& context) {
    const VendorExtensions vendor = context.options.all ? VendorExtensions::Shown : VendorExtensions::Hidden;
    // Every copy, vendor-owned ones too, is read once: the load model needs them all.
    std::vector<AdobeExtension> shown = context.engine.extensions(VendorExtensions::Shown);
    std::vector<AdobeExtension> extensions;
    for (const AdobeExtension& extension : shown) {
        if (vendor == VendorExtensions::Shown || !isVendorBundleId(extension.bundleId)) {
            extensions.push_back(extension);
        }
    }
    // --all-users: each other user's own copies after the shared ones and the caller's, with the
    // user's engine, whose debug-mode switches decide where they load.
    std::vector<std::unique_ptr<Engine>> userEngines;
    std::vector<const Engine*> engineOf(extensions.size(), &context.engine);
    std::vector<std::string> userOf(extensions.size());
    if (context.options.allUsers) {
        const std::string self = context.forUser ? context.forUser->name : std::string();
        for (std::size_t i = 0; i < extensions.size(); ++i) {
            if (extensions[i].scope == ExtensionScope::User) {
                userOf[i] = self.empty() ? context.engine.folders().home.filename().string() : self;
            }
        }
        for (const auto& [account, folders] : otherUsers(context)) {
            userEngines.push_back(std::make_unique<Engine>(folders, nullptr));
            for (AdobeExtension& extension : userEngines.back()->extensions(vendor)) {
                if (extension.scope == ExtensionScope::User) {
                    extensions.push_back(std::move(extension));
                    engineOf.push_back(userEngines.back().get());
                    userOf.push_back(account.name);
                }
            }
        }
    }
    // The disabled ones follow, marked: hosts do not see them, the user does.
    std::vector<bool> disabledAt(extensions.size(), false);
    for (AdobeExtension& disabled : context.engine.disabledExtensions()) {
        if (context.options.all || !isVendorBundleId(disabled.bundleId)) {
            extensions.push_back(std::move(disabled));
            engineOf.push_back(&context.engine);
            userOf.emplace_back();
            disabledAt.push_back(true);
        }
    }
    if (context.options.host) {
        for (std::size_t i = extensions.size(); i-- > 0;) {
            if (!extensions[i].hasApp(*context.options.host)) {
                extensions.erase(extensions.begin() + static_cast<std::ptrdiff_t>(i));
                engineOf.erase(engineOf.begin() + static_cast<std::ptrdiff_t>(i));
                userOf.erase(userOf.begin() + static_cast<std::ptrdiff_t>(i));
                disabledAt.erase(disabledAt.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    }
    const auto path = [](const AdobeExtension& e) { return e.path ? e.path->string() : ""; };

    if (context.options.json) {
        // This user's machine from the copies read already; another user's reads its own.
        std::map<const Engine*, LoadMachine> machines;
        machines.emplace(&context.engine, context.engine.loadMachine(std::move(shown)));
        for (const Engine* engine : engineOf) {
            if (!machines.count(engine)) {
                machines.emplace(engine, engine->loadMachine());
            }
        }
        // Where each copy loads is judged on both cores with its signature, not while writing.
        const CheckedSignatures signatures =
            checkSignatures(context.engine, extensions, [&](std::size_t i, const SignatureReport& signature) {
                // A disabled copy lies where no host looks: it loads nowhere, and for no reason to fix.
                return disabledAt[i]
                           ? LoadVerdict{}
                           : engineOf[i]->loadsOf(extensions[i], signature, machines.at(engineOf[i]));
            });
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
                << ", \"scope\": " << json::quote(scopeName(e.scope));
            if (!userOf[i].empty()) {
                out << ", \"user\": " << json::quote(userOf[i]);
            }
            out << ", \"hosts\": [";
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
            out << ", \"record\": "
                << (engineOf[i]->installRecord(e, machines.at(engineOf[i]).hosts) ? "true" : "false")
                << ", \"disabled\": " << (disabledAt[i] ? "true" : "false") << ", \"loads\": ";
            writeLoadsJson(out, signatures.loadsAt(i));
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
        const std::string scope = (userOf[i].empty() ? std::string(scopeName(e.scope))
                                                     : std::string(scopeName(e.scope)) + " " + userOf[i]) +
                                  (disabledAt[i] ? " (disabled)" : "");
        rows.push_back(
            {e.name, e.version, e.bundleId, hosts, scope, signatureSummary(signatures.at(i)), path(e)});
    }
    printTable(context.out, {"NAME", "VERSION", "BUNDLE ID", "HOSTS", "SCOPE", "SIGNATURE", "FOLDER"}, rows);
    return kDone;
}

}  // namespace plugwell::cli
