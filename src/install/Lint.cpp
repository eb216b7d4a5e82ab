/*
 * Checks an extension folder, or a package unpacked into a temporary folder, for what would keep
 * it from packing or loading. Each fault becomes a LintFinding with a stable code, a file, a
 * message and a fix. lintFolder first reports what the folder walk could not pack and every name
 * holding '#', then reads CSXS/manifest.xml. If the manifest cannot be read or parsed, it stops
 * there with one finding. Otherwise the bundle id and version checks run, then lintHosts,
 * lintRuntime and lintResources add to the same findings vector in that order.
 */
#include "install/Lint.h"

#include <algorithm>

#include "catalogue/CepVersions.h"
#include "catalogue/Compatibility.h"
#include "catalogue/HostCodes.h"
#include "catalogue/LoadModel.h"
#include "catalogue/ManifestReader.h"
#include "install/FolderWalk.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"
#include "zip/ReadZip.h"

namespace fs = std::filesystem;

namespace plugwell {
namespace {

// The manifest's path inside the extension folder, used both to open it and as the file named by
// every manifest finding.
constexpr const char* kManifest = "CSXS/manifest.xml";

// Accepts only digits separated by single dots: "22.0" and "1" pass, while "", ".1", "1.", "1..2"
// and "22a" fail.
bool isVersion(const std::string& text) {
    if (text.empty() || text.front() == '.' || text.back() == '.')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A leading dot was already rejected, so text[i - 1] is only read when i is at least 1.
        if (c == '.' ? text[i - 1] == '.' : (c < '0' || c > '9'))
            return false;
    }
    return true;
}

void lintHosts(const Manifest& manifest, std::vector<LintFinding>& findings) {
    if (manifest.hosts.empty())
        findings.push_back(
            {"no-host", kManifest, "The manifest names no host in its HostList.",
             "Add a <Host Name=\"CODE\" Version=\"[MIN,MAX]\"/> for each host the panel is for."});
    for (const ManifestHost& host : manifest.hosts) {
        // Codes are looked up trimmed, so " PHXS " counts as known; closestHostCode is asked with
        // the code as written.
        if (!productForCode(trim(host.code))) {
            const std::optional<std::string> close = closestHostCode(host.code);
            findings.push_back(
                {"unknown-host-code", kManifest, "The host code \"" + host.code + "\" is not one CEP knows.",
                 close ? "Write \"" + *close + "\" instead." : "Use a code from Adobe's CEP host table."});
        }
        const VersionRange& range = host.range;
        // An empty bound counts as well formed, since a bare minimum or an open range leaves one
        // side empty.
        const bool boundsRead =
            (range.min.empty() || isVersion(range.min)) && (range.max.empty() || isVersion(range.max));
        // One host-range finding covers three cases: a bound that is not a version, an empty
        // Version attribute, or min above max, as in "[25.0,22.0]".
        if (!boundsRead || host.version.empty() ||
            (!range.min.empty() && !range.max.empty() && compareVersions(range.min, range.max) > 0))
            findings.push_back(
                {"host-range", kManifest,
                 "The version range \"" + host.version + "\" of " + host.code + " is malformed.",
                 "Write it as \"[MIN,MAX]\" (for example \"[22.0,99.9]\") or as a bare minimum."});
    }
}

// A RequiredRuntime that no version of any host named (within its range) runs: the load model
// asked about each host at the newest version the manifest allows it.
void lintRuntime(const Manifest& manifest, std::vector<LintFinding>& findings) {
    if (manifest.requiredRuntime.empty())
        return;
    std::vector<AdobeApp> newest;
    // Each known host is judged at the top of its range; with no max, "9999" stands in as the
    // newest version, so no upper bound narrows it.
    for (const ManifestHost& host : manifest.hosts) {
        if (const HostProduct* product = productForCode(trim(host.code)))
            newest.push_back({host.range.max.empty() ? "9999" : host.range.max, std::string(product->name),
                              trim(host.code), std::nullopt, std::string(product->word)});
    }
    // With no host CEP knows, there is nothing to judge the runtime against.
    if (newest.empty())
        return;
    AdobeExtension extension;
    extension.name = manifest.name.empty() ? manifest.bundleId : manifest.name;
    extension.version = manifest.version;
    extension.bundleId = manifest.bundleId;
    extension.hostApps = manifest.hosts;
    extension.requiredRuntime = manifest.requiredRuntime;
    const LoadVerdict verdict = judgeLoad(extension, newest, LoadInputs{});
    // Only hosts whose CEP version the table knows tell anything.
    const LoadProblem* tooNew = nullptr;
    // A finding needs every host with a known CEP version to fail on CepVersion, because the first
    // such host without that reason returns at once. tooNew keeps the last failing host's problem
    // for its message; when no host has a known CEP version it stays null and nothing is reported.
    for (const HostLoad& load : verdict.hosts) {
        if (!load.cep)
            continue;
        const auto found = std::find_if(load.reasons.begin(), load.reasons.end(), [](const LoadProblem& p) {
            return p.reason == LoadReason::CepVersion;
        });
        if (found == load.reasons.end())
            return;
        tooNew = &*found;
    }
    if (tooNew)
        findings.push_back({"cep-version", kManifest,
                            "The manifest requires CSXS " + manifest.requiredRuntime +
                                ", which no version of the hosts it names runs: " + tooNew->message,
                            "Lower RequiredRuntime to the CEP version of the hosts, or raise their ranges."});
}

void lintResources(const fs::path& folder, const Manifest& manifest, std::vector<LintFinding>& findings) {
    for (std::string path : manifest.resources) {
        const std::string written = path;
        // Leading "./" is stripped repeatedly, so "././js/main.js" becomes "js/main.js"; the
        // finding names this stripped path, while the message quotes the path as written.
        while (path.rfind("./", 0) == 0)
            path.erase(0, 2);
        const fs::path relative(path);
        // An absolute path, or one with a ".." part, is never looked up and is reported as
        // missing.
        bool outside = relative.is_absolute();
        for (const fs::path& part : relative)
            outside |= part == "..";
        std::error_code error;
        const std::optional<FileInfo> info = outside ? std::nullopt : statusOf(folder / relative, error);
        // Anything that is not a regular file, a folder for example, also counts as missing.
        if (!info || !info->isFile())
            findings.push_back(
                {"missing-file", path,
                 "The manifest points to \"" + written + "\", which is not a file in the folder.",
                 "Add the file, or correct the path in CSXS/manifest.xml."});
    }
}

}  // namespace

LintReport lintFolder(const fs::path& folder) {
    LintReport report;
    std::vector<LintFinding>& findings = report.findings;
    const FolderWalk walked = walkFolder(folder);
    for (const WalkProblem& problem : walked.problems) {
        // The code is chosen from the message text: one mentioning a symbolic link gives link, any
        // other gives unpackable.
        const bool link = problem.message.find("symbolic link") != std::string::npos;
        findings.push_back({link ? "link" : "unpackable", problem.path, problem.message + ".", problem.fix});
    }
    for (const WalkedItem& item : walked.items) {
        // Only the item whose own name holds '#': what lies inside it follows from it.
        std::string_view name(item.path);
        // A folder's path ends in '/', which is dropped before the last component is taken:
        // "js/lib#/" gives "lib#".
        if (name.ends_with('/'))
            name.remove_suffix(1);
        name = name.substr(name.rfind('/') == std::string_view::npos ? 0 : name.rfind('/') + 1);
        if (holdsCepDelimiter(name))
            findings.push_back({"hash-in-path", item.path,
                                "The name \"" + item.path + "\" holds '#', which CEP cannot load.",
                                "Rename it without '#'."});
    }
    std::string text;
    ManifestFile found = ManifestFile::Missing;
    // Each manifest step that fails ends the lint with the findings gathered so far, because the
    // later checks need the parsed manifest.
    try {
        found = readManifestText((folder / kManifest).string(), text);
    } catch (const Failure& failure) {
        findings.push_back({"unreadable", kManifest, failure.message(), "Make the manifest readable."});
        return report;
    }
    if (found != ManifestFile::Read) {
        findings.push_back({"not-an-extension", kManifest, "The folder holds no CSXS/manifest.xml.",
                            "Pack the extension's own folder, the one holding CSXS/manifest.xml."});
        return report;
    }
    Manifest manifest;
    try {
        manifest = readManifest(text);
    } catch (const Failure& failure) {
        findings.push_back({"unreadable", kManifest, failure.message(), "Correct the manifest's XML."});
        return report;
    }
    if (manifest.bundleId.empty())
        findings.push_back({"bundle-id", kManifest, "The manifest names no ExtensionBundleId.",
                            "Add ExtensionBundleId=\"com.example.panel\" to ExtensionManifest."});
    if (manifest.version.empty())
        findings.push_back({"version", kManifest, "The manifest names no ExtensionBundleVersion.",
                            "Add ExtensionBundleVersion=\"1.0.0\" to ExtensionManifest."});
    lintHosts(manifest, findings);
    lintRuntime(manifest, findings);
    lintResources(folder, manifest, findings);
    return report;
}

// The report is lintFolder's report on the unpacked folder, which is created under `temporary`
// with the prefix plugwell-lint-.
LintReport lintPackage(const fs::path& package, const fs::path& temporary) {
    TemporaryFolder workspace(temporary, "plugwell-lint-");
    PKZip::readZip(package, workspace.path(), false, true);
    return lintFolder(workspace.path());
}

}  // namespace plugwell
