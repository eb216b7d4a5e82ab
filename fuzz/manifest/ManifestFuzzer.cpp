// libFuzzer over the manifest reader on its own. Each input is a CSXS/manifest.xml. What must hold:
// - reading ends in a manifest or a BadPackage failure, never another exception or a crash;
// - read from its file or from its text, a manifest reads the same (or fails with the same words);
// - each host's range is what the range reader makes of its version text, and no bound holds a
//   bracket or a parenthesis; the required runtime has no white space at either end;
// - versions compare as an order should: each equals itself, and a against b is the opposite of b
//   against a;
// - the compatibility rules and the hosts' description take any manifest.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../support/FuzzSupport.h"
#include "catalogue/AdobeApp.h"
#include "catalogue/Compatibility.h"
#include "catalogue/ManifestReader.h"
#include "platform/Failure.h"
#include "platform/TemporaryFolder.h"

namespace {
namespace fs = std::filesystem;
using namespace plugwell;
using fuzz::finding;

struct Workspace {
    Workspace() : folder(fs::temp_directory_path()), manifest(folder.path() / "manifest.xml") {}
    TemporaryFolder folder;
    fs::path manifest;
    // Hosts of several products and versions, one with a code no product has.
    std::vector<AdobeApp> hosts = {{"25.0.1", "Adobe Photoshop 2024", "PHXS", std::nullopt, "photoshop"},
                                   {"17.0", "Adobe Illustrator", "ILST", std::nullopt, "illustrator"},
                                   {"24.3", "Adobe Premiere Pro 2024", "PPRO", std::nullopt, "premierepro"},
                                   {"", "Unknown", "ZZZZ", std::nullopt, ""}};
};

struct Reading {
    Manifest manifest;
    std::string failure;  // empty when read
};

template <typename Read>
Reading readWith(Read&& read) {
    Reading reading;
    try {
        reading.manifest = read();
    } catch (const Failure& failure) {
        if (failure.cause() != Cause::BadPackage) {
            finding(std::string("reading ends in an unexpected failure: ") + failure.what());
        }
        reading.failure = failure.what();
        if (reading.failure.empty()) {
            finding("reading fails without saying why");
        }
    }
    return reading;
}

bool sameRange(const VersionRange& a, const VersionRange& b) {
    return a.min == b.min && a.max == b.max && a.minIncluded == b.minIncluded &&
           a.maxIncluded == b.maxIncluded;
}

bool sameManifest(const Manifest& a, const Manifest& b) {
    if (a.bundleId != b.bundleId || a.name != b.name || a.version != b.version ||
        a.requiredRuntime != b.requiredRuntime || a.hosts.size() != b.hosts.size() ||
        a.extensions.size() != b.extensions.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.hosts.size(); ++i) {
        if (a.hosts[i].code != b.hosts[i].code || a.hosts[i].version != b.hosts[i].version ||
            !sameRange(a.hosts[i].range, b.hosts[i].range)) {
            return false;
        }
    }
    for (std::size_t i = 0; i < a.extensions.size(); ++i) {
        if (a.extensions[i].id != b.extensions[i].id || a.extensions[i].version != b.extensions[i].version) {
            return false;
        }
    }
    return true;
}

bool isPlainBound(std::string_view bound) {
    return bound.find_first_of("[]()") == std::string_view::npos;
}

bool isTrimmed(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    return text.empty() || (!blank(text.front()) && !blank(text.back()));
}

int sign(int value) {
    return (value > 0) - (value < 0);
}

void checkOrder(const std::vector<std::string>& versions) {
    for (std::size_t i = 0; i < versions.size(); ++i) {
        if (compareVersions(versions[i], versions[i]) != 0) {
            finding("the version \"" + versions[i] + "\" does not equal itself");
        }
        for (std::size_t j = i + 1; j < versions.size(); ++j) {
            if (sign(compareVersions(versions[i], versions[j])) !=
                -sign(compareVersions(versions[j], versions[i]))) {
                finding("\"" + versions[i] + "\" and \"" + versions[j] +
                        "\" compare the same either way round");
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Workspace workspace;
    const std::string_view text = fuzz::asText(data, size);
    const Reading fromText = readWith([&] { return readManifest(text); });
    fuzz::writeBytes(workspace.manifest, text);
    const Reading fromFile = readWith([&] { return readManifestFile(workspace.manifest); });
    if (fromText.failure != fromFile.failure || !sameManifest(fromText.manifest, fromFile.manifest)) {
        finding("the manifest reads differently from its file (" + fromFile.failure +
                ") and from its text (" + fromText.failure + ")");
    }
    if (!fromText.failure.empty()) {
        return 0;
    }
    const Manifest& manifest = fromText.manifest;
    std::vector<std::string> versions = {manifest.version, manifest.requiredRuntime};
    for (const ManifestHost& host : manifest.hosts) {
        if (!sameRange(host.range, readVersionRange(host.version))) {
            finding("the range of \"" + host.version + "\" is not what the range reader makes of it");
        }
        if (!isPlainBound(host.range.min) || !isPlainBound(host.range.max)) {
            finding("the range of \"" + host.version + "\" has a bound \"" + host.range.min + "\" or \"" +
                    host.range.max + "\" that is not plain");
        }
        if (versions.size() < 12) {
            versions.push_back(host.range.min);
            versions.push_back(host.range.max);
        }
        for (const AdobeApp& app : workspace.hosts) {
            (void)hostFits(host, app);
        }
    }
    if (!isTrimmed(manifest.requiredRuntime)) {
        finding("the required runtime \"" + manifest.requiredRuntime + "\" keeps white space at an end");
    }
    checkOrder(versions);
    (void)compatibleHosts(manifest, workspace.hosts);
    (void)describeHosts(manifest);
    return 0;
}
