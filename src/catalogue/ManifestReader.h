#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// One host a manifest lists, as written: the code and the version text ("[14.0,99.9]", "14.0", "").
struct ManifestHost {
    std::string code;
    std::string version;
};

// What an extension's CSXS/manifest.xml says of the bundle.
struct Manifest {
    std::string bundleId;
    std::string name;  // ExtensionBundleName as written, possibly empty
    std::string version;
    std::vector<ManifestHost> hosts;
};

// Reads a manifest from its text or its file. Throws std::runtime_error with the parser's
// description when the XML is not well-formed (or the file cannot be read).
Manifest readManifest(std::string_view text);
Manifest readManifestFile(const std::filesystem::path& file);

}  // namespace plugwell
