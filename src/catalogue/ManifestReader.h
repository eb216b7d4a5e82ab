#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Failure.h"

namespace plugwell {

// A manifest is a few kilobytes; anything past this is refused rather than held in memory.
inline constexpr std::size_t kManifestSizeLimit = std::size_t{1024} * 1024;

// A host version as Adobe's manifest schema reads it: "[a,b]" and "[a,b)" (or "(a,b]") give the
// bounds a and b, a bare "a" is a minimum with no maximum, "" names no bound at all. Brackets and
// parentheses only say whether a bound itself is included; they are never part of a bound.
struct VersionRange {
    std::string min;  // empty: no lower bound
    std::string max;  // empty: no upper bound
    bool minIncluded = true;
    bool maxIncluded = true;
};
VersionRange readVersionRange(std::string_view text);

// One host a manifest lists: the code as written, the version text as written and its range.
struct ManifestHost {
    std::string code;
    std::string version;
    VersionRange range;
};

// One entry of the manifest's ExtensionList (a panel, a dialog...).
struct ManifestExtension {
    std::string id;
    std::string version;
};

// What an extension's CSXS/manifest.xml says of the bundle.
struct Manifest {
    std::string bundleId;
    std::string name;  // ExtensionBundleName as written, possibly empty
    std::string version;
    std::vector<ManifestHost> hosts;
    std::string requiredRuntime;  // version text of the CSXS RequiredRuntime, empty when none
    std::vector<ManifestExtension> extensions;
    // The files the manifest points to (MainPath, ScriptPath, Icon), as written, in order.
    std::vector<std::string> resources;
};

// Reads a manifest from its text or its file. A manifest that cannot be read (not well-formed XML,
// larger than the limit, a file that cannot be opened) throws a Failure with the cause BadPackage,
// its message in plain words.
Manifest readManifest(std::string_view text);
Manifest readManifestFile(const std::filesystem::path& file);

// The text of a manifest file with one open, one status and (as a rule) one read. Missing: nothing
// there or a parent is no folder; NotAFile: something other than a file (links are followed),
// never read, so a FIFO cannot hang the reader.
// Throws a Failure (BadPackage) when it cannot be opened or read, or is larger than the limit.
enum class ManifestFile { Read, Missing, NotAFile };
ManifestFile readManifestText(const std::string& file, std::string& text);

}  // namespace plugwell
