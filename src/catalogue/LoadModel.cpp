#include "catalogue/LoadModel.h"

#include <algorithm>

#include "catalogue/CepVersions.h"
#include "catalogue/Compatibility.h"
#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/HostCodes.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

std::string versioned(const AdobeExtension& extension) {
    return extension.version.empty() ? extension.name : extension.name + " " + extension.version;
}

// "Photoshop 2024 (25.0)"
std::string hostLabel(const AdobeApp& host) {
    const std::string name = host.name.empty() ? hostProductName(host.signature) : host.name;
    return host.version.empty() ? name : name + " (" + host.version + ")";
}

bool debugModeOn(const LoadInputs& inputs, const std::optional<std::string>& cep) {
    const std::optional<int> major = cep ? cepMajor(*cep) : std::nullopt;
    return major && std::find(inputs.debugModeOn.begin(), inputs.debugModeOn.end(), *major) !=
                        inputs.debugModeOn.end();
}

// The declared entries naming this host: the range check and its words take all of them.
std::vector<const ManifestHost*> entriesFor(const AdobeExtension& extension, const AdobeApp& host) {
    std::vector<const ManifestHost*> entries;
    for (const ManifestHost& declared : extension.hostApps) {
        if (sameHost(declared.code, host.signature)) {
            entries.push_back(&declared);
        }
    }
    return entries;
}

std::string rangesText(const std::vector<const ManifestHost*>& entries, const AdobeApp& host) {
    Manifest named;
    for (const ManifestHost* entry : entries) {
        named.hosts.push_back(*entry);
    }
    const std::string text = describeHosts(named);
    return text.empty() ? hostProductName(host.signature) : text;
}

// Whether the CEP the host runs is enough, and the reason when it is not (or cannot be told).
std::optional<LoadProblem> cepProblem(const AdobeExtension& extension, const AdobeApp& host,
                                      const std::optional<std::string>& cep) {
    const std::string product = hostProductName(host.signature);
    if (!cep) {
        return LoadProblem{LoadReason::CepVersion,
                           "Plugwell does not know which CEP version " + hostLabel(host) +
                               " runs, so it cannot tell whether it loads " + versioned(extension) + ".",
                           "Open " + product + " and look for the panel under Window > Extensions; if " +
                               product + " is older than its first CEP release, update it."};
    }
    const std::optional<int> required = cepMajor(extension.requiredRuntime);
    const std::optional<int> runs = cepMajor(*cep);
    // CEP checks RequiredRuntime by version; the table knows the major versions hosts run.
    if (!required || !runs || *required <= *runs) {
        return std::nullopt;
    }
    std::string fix;
    if (const std::optional<std::string> first = firstHostVersionWithCep(host.signature, *required)) {
        fix = "Update " + product + " to " + *first + " or later, or install a " + extension.name +
              " made for CEP " + *cep + ".";
    } else {
        fix = "Install a " + extension.name + " made for CEP " + *cep + ".";
    }
    return LoadProblem{LoadReason::CepVersion,
                       versioned(extension) + " needs CEP " + std::to_string(*required) + "; " +
                           hostLabel(host) + " runs CEP " + *cep + ".",
                       fix};
}

// The signature problem a host without debug mode refuses the extension for.
std::optional<LoadProblem> signatureProblem(const AdobeExtension& extension, const AdobeApp& host,
                                            const LoadInputs& inputs, const std::optional<std::string>& cep) {
    if (inputs.signature == LoadSignature::Valid || debugModeOn(inputs, cep)) {
        return std::nullopt;  // debug mode skips the signature check (Cookbook, "Debugging Unsigned
                              // Extensions")
    }
    const std::string name = versioned(extension);
    const std::string label = hostLabel(host);
    const std::string csxs = cep ? "CEP " + std::to_string(cepMajor(*cep).value_or(0)) : "its CEP version";
    switch (inputs.signature) {
        case LoadSignature::Valid:
            break;
        case LoadSignature::Unsigned:
            return LoadProblem{LoadReason::Unsigned,
                               name + " is not signed, and debug mode is off for " + csxs + ", so " + label +
                                   " will not load it.",
                               "Switch debug mode on for " + csxs +
                                   " (plugwell-cli debug-mode on), or install a signed " + extension.name +
                                   "."};
        case LoadSignature::Expired:
            return LoadProblem{
                LoadReason::Expired,
                name + " is signed with a certificate that expired" +
                    (inputs.expiredOn.empty() ? "" : " on " + inputs.expiredOn) +
                    " and carries no timestamp; " + label + " refuses it while debug mode is off for " +
                    csxs + ".",
                "Install a " + extension.name +
                    " signed with a timestamp or a current certificate, or switch debug mode on for " + csxs +
                    "."};
        case LoadSignature::Invalid:
            return LoadProblem{
                LoadReason::InvalidSignature,
                name + " carries a signature that does not verify, so " + label + " will not load it.",
                "Reinstall " + extension.name + " from a package whose signature verifies."};
        case LoadSignature::Tampered:
            return LoadProblem{
                LoadReason::Tampered,
                name + " was changed after it was signed, so " + label + " will not load it.",
                "Reinstall " + extension.name +
                    " from its package; a changed extension may not be what its maker signed."};
    }
    return std::nullopt;
}

std::string upper(std::string_view text) {
    std::string result(text);
    for (char& c : result) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return result;
}

std::size_t editDistance(std::string_view a, std::string_view b) {
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<LoadProblem> extensionProblems(const AdobeExtension& extension,
                                           const std::vector<AdobeApp>& hosts, const LoadInputs& inputs) {
    std::vector<LoadProblem> problems;
    const std::string name = versioned(extension);
    const std::string folder = extension.path ? extension.path->string() : std::string();
    if (holdsCepDelimiter(folder)) {
        problems.push_back(
            {LoadReason::HashInPath,
             name + " lies in " + folder + ", whose path holds '#'; hosts cannot load from it.",
             "Rename the folder so that no part of its path holds '#'."});
    }
    if (inputs.otherCopy != nullptr && isShadowedBy(extension, *inputs.otherCopy)) {
        const AdobeExtension& other = *inputs.otherCopy;
        problems.push_back(
            {LoadReason::Shadowed,
             name + " is also installed for " + (other.scope == ExtensionScope::User ? "you" : "all users") +
                 " as " + versioned(other) + (other.path ? " in " + other.path->string() : "") +
                 "; hosts load that copy, not this one.",
             "Remove one of the two copies (plugwell-cli remove " + extension.bundleId +
                 (other.scope == ExtensionScope::User ? " --user" : "") + " removes the other)."});
    }
    if (!inputs.unreadableFiles.empty()) {
        std::string files;
        for (std::size_t i = 0; i < inputs.unreadableFiles.size() && i < 5; ++i) {
            files += (i ? ", " : "") + inputs.unreadableFiles[i];
        }
        problems.push_back({LoadReason::Unreadable,
                            name + " holds files you cannot read (" + files + "); hosts cannot load them.",
                            "Give your user read access to " + (folder.empty() ? "its folder" : folder) +
                                ", or reinstall the extension."});
    }
    if (!inputs.modifiedFiles.empty()) {
        std::string changes;
        for (std::size_t i = 0; i < inputs.modifiedFiles.size() && i < 5; ++i) {
            changes += (i ? ", " : "") + inputs.modifiedFiles[i];
        }
        if (inputs.modifiedFiles.size() > 5) {
            changes += ", and " + std::to_string(inputs.modifiedFiles.size() - 5) + " more";
        }
        problems.push_back({LoadReason::Modified,
                            name + " is no longer as it was installed: " + changes + ".",
                            "Install its package again to repair it (plugwell-cli install PACKAGE)."});
    }
    bool named = false;
    for (const ManifestHost& declared : extension.hostApps) {
        if (productForCode(trim(declared.code)) == nullptr) {
            const std::optional<std::string> close = closestHostCode(declared.code);
            problems.push_back(
                {LoadReason::UnknownHostCode,
                 name + " names the host code " + trim(declared.code) + ", which no host application uses" +
                     (close ? "; " + *close + " (" + hostProductName(*close) + ") is close." : "."),
                 close ? "Ask its maker to correct the host code to " + *close + " in CSXS/manifest.xml."
                       : "Ask its maker which host it is for."});
        }
        named = named || std::any_of(hosts.begin(), hosts.end(), [&](const AdobeApp& host) {
                    return sameHost(declared.code, host.signature);
                });
    }
    const bool unknownOnly = std::any_of(problems.begin(), problems.end(), [](const LoadProblem& p) {
        return p.reason == LoadReason::UnknownHostCode;
    });
    if (!named && !unknownOnly) {
        Manifest declared;
        declared.hosts = extension.hostApps;
        const std::string wanted = describeHosts(declared);
        problems.push_back(
            {LoadReason::NoHost,
             wanted.empty() ? name + " names no host application in its manifest."
                            : name + " is for " + wanted + ", and none of them is installed.",
             wanted.empty() ? "Ask its maker which host it is for." : "Install one of the hosts it is for."});
    }
    return problems;
}

}  // namespace

std::string_view loadReasonCode(LoadReason reason) {
    switch (reason) {
        case LoadReason::NoHost:
            return "no-host";
        case LoadReason::HostVersion:
            return "host-version";
        case LoadReason::CepVersion:
            return "cep-version";
        case LoadReason::UnknownHostCode:
            return "unknown-host-code";
        case LoadReason::Unsigned:
            return "unsigned";
        case LoadReason::Expired:
            return "expired";
        case LoadReason::InvalidSignature:
            return "invalid-signature";
        case LoadReason::Tampered:
            return "tampered";
        case LoadReason::Modified:
            return "modified";
        case LoadReason::Shadowed:
            return "shadowed";
        case LoadReason::HashInPath:
            return "hash-in-path";
        case LoadReason::NestedFolder:
            return "nested-folder";
        case LoadReason::NotAnExtension:
            return "not-an-extension";
        case LoadReason::Unreadable:
            return "unreadable";
    }
    return "not-an-extension";
}

namespace {

// A host code CEP does not know stops nothing when another code names an installed host; a change
// since the install is Plugwell's knowledge, and CEP loads the folder as it is.
bool stops(const LoadProblem& problem) {
    return problem.reason != LoadReason::UnknownHostCode && problem.reason != LoadReason::Modified;
}

}  // namespace

const LoadProblem* LoadVerdict::stopsEverywhere() const {
    const auto stop = std::find_if(reasons.begin(), reasons.end(), stops);
    return stop == reasons.end() ? nullptr : &*stop;
}

bool LoadVerdict::loads() const {
    return stopsEverywhere() == nullptr && !hosts.empty() &&
           std::all_of(hosts.begin(), hosts.end(), [](const HostLoad& h) { return h.loads; });
}

bool LoadVerdict::loadsAnywhere() const {
    return stopsEverywhere() == nullptr &&
           std::any_of(hosts.begin(), hosts.end(), [](const HostLoad& h) { return h.loads; });
}

LoadVerdict judgeLoad(const AdobeExtension& extension, const std::vector<AdobeApp>& hosts,
                      const LoadInputs& inputs) {
    LoadVerdict verdict;
    verdict.reasons = extensionProblems(extension, hosts, inputs);
    const bool stopped = std::any_of(verdict.reasons.begin(), verdict.reasons.end(), stops);
    for (const AdobeApp& host : hosts) {
        const std::vector<const ManifestHost*> entries = entriesFor(extension, host);
        if (entries.empty()) {
            continue;
        }
        HostLoad load{host, cepVersionOf(host.signature, host.version), false, {}};
        // Cookbook, "Extension Folders": extensions without a fitting host ID and version are filtered out.
        if (std::none_of(entries.begin(), entries.end(),
                         [&](const ManifestHost* entry) { return hostFits(*entry, host); })) {
            load.reasons.push_back({LoadReason::HostVersion,
                                    versioned(extension) + " is for " + rangesText(entries, host) + "; " +
                                        hostLabel(host) + " is not in that range.",
                                    "Install a " + extension.name + " made for " +
                                        hostProductName(host.signature) + " " + host.version + ", or use a " +
                                        hostProductName(host.signature) + " version it names."});
        }
        if (std::optional<LoadProblem> problem = cepProblem(extension, host, load.cep)) {
            load.reasons.push_back(std::move(*problem));
        }
        if (std::optional<LoadProblem> problem = signatureProblem(extension, host, inputs, load.cep)) {
            load.reasons.push_back(std::move(*problem));
        }
        load.loads = !stopped && load.reasons.empty();
        verdict.hosts.push_back(std::move(load));
    }
    return verdict;
}

LoadVerdict judgeFolder(const fs::path& folder, FolderFault fault, const std::string& detail) {
    const std::string name = folder.filename().string();
    const std::string said = detail.empty() ? "" : " (" + detail + ")";
    LoadVerdict verdict;
    switch (fault) {
        case FolderFault::NotAnExtension:
            verdict.reasons.push_back(
                {LoadReason::NotAnExtension,
                 "The folder " + name + " holds no readable CSXS/manifest.xml" + said +
                     ", so hosts load nothing from it.",
                 "Reinstall the extension it was meant to hold, or remove " + folder.string() + "."});
            break;
        case FolderFault::NestedFolder:
            verdict.reasons.push_back({LoadReason::NestedFolder,
                                       "The folder " + name + " holds its extension one folder too deep" +
                                           said + "; hosts look for CSXS/manifest.xml directly inside " +
                                           name + ".",
                                       "Move the contents of the inner folder up into " + folder.string() +
                                           ", or reinstall the extension."});
            break;
        case FolderFault::Unreadable:
            verdict.reasons.push_back(
                {LoadReason::Unreadable,
                 "The manifest in " + name + " cannot be read by you" + said +
                     ", so hosts cannot load the extension.",
                 "Give your user read access to " + folder.string() + ", or reinstall the extension."});
            break;
    }
    return verdict;
}

bool isShadowedBy(const AdobeExtension& copy, const AdobeExtension& other) {
    // Cookbook, "Extension Folders" (CEP 9 to 12): of two extensions with one bundle ID the higher
    // version is loaded; at the same version the one whose manifest was modified last; at the same
    // time the first found, and CEP searches the system folder before the per-user one.
    if (const int c = compareVersions(copy.version, other.version); c != 0) {
        return c < 0;
    }
    const auto modified = [](const AdobeExtension& e) -> std::optional<fs::file_time_type> {
        std::error_code error;
        const std::optional<fs::path> manifest = e.path ? findManifest(*e.path) : std::nullopt;
        if (!manifest) {
            return std::nullopt;
        }
        const fs::file_time_type time = fs::last_write_time(*manifest, error);
        return error ? std::nullopt : std::optional(time);
    };
    const std::optional<fs::file_time_type> mine = modified(copy);
    const std::optional<fs::file_time_type> theirs = modified(other);
    if (mine && theirs && *mine != *theirs) {
        return *mine < *theirs;
    }
    return copy.scope == ExtensionScope::User && other.scope == ExtensionScope::System;
}

bool holdsCepDelimiter(std::string_view path) {
    // Cookbook, "Extension Folders": '#' is not allowed in the folder's path; CEF reads it as a delimiter.
    return path.find('#') != std::string_view::npos;
}

std::optional<std::string> closestHostCode(std::string_view code) {
    const std::string wanted = upper(trim(code));
    std::optional<std::string> best;
    std::size_t bestDistance = 3;  // farther than two edits is no longer a slip of the keys
    for (const HostProduct& product : hostProducts()) {
        for (const std::string_view known : product.codes) {
            if (known.empty()) {
                continue;
            }
            const std::size_t distance = editDistance(wanted, known);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = std::string(known);
            }
        }
    }
    return best;
}

}  // namespace plugwell
