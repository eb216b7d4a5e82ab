#include "catalogue/ManifestReader.h"

#include <pugixml.hpp>

#include <fstream>

#include "platform/Text.h"

namespace plugwell {

namespace {

const std::string kTooLarge = "the manifest is larger than 1 MiB";

Manifest fromDocument(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    Manifest manifest;
    manifest.bundleId = root.attribute("ExtensionBundleId").value();
    manifest.name = root.attribute("ExtensionBundleName").value();
    manifest.version = root.attribute("ExtensionBundleVersion").value();
    for (const pugi::xpath_node& host : root.select_nodes("//ExecutionEnvironment/HostList/Host")) {
        const std::string version = host.node().attribute("Version").value();
        manifest.hosts.push_back({host.node().attribute("Name").value(), version, readVersionRange(version)});
    }
    for (const pugi::xpath_node& runtime :
         root.select_nodes("//ExecutionEnvironment/RequiredRuntimeList/RequiredRuntime")) {
        if (equalsIgnoringCase(trim(runtime.node().attribute("Name").value()), "CSXS")) {
            manifest.requiredRuntime = trim(runtime.node().attribute("Version").value());
            break;
        }
    }
    for (const pugi::xml_node extension : root.child("ExtensionList").children("Extension")) {
        manifest.extensions.push_back(
            {extension.attribute("Id").value(), extension.attribute("Version").value()});
    }
    return manifest;
}

}  // namespace

VersionRange readVersionRange(std::string_view text) {
    std::string version = trim(text);
    VersionRange range;
    if (!version.empty() && (version.front() == '[' || version.front() == '(')) {
        range.minIncluded = version.front() == '[';
        version.erase(0, 1);
    }
    if (!version.empty() && (version.back() == ']' || version.back() == ')')) {
        range.maxIncluded = version.back() == ']';
        version.pop_back();
    }
    const std::size_t comma = version.find(',');
    range.min = trim(std::string_view(version).substr(0, comma));
    if (comma != std::string::npos) {
        // Parts after a second comma are not part of any range the schema allows: ignored.
        const std::size_t next = version.find(',', comma + 1);
        range.max = trim(
            std::string_view(version).substr(comma + 1, next == std::string::npos ? next : next - comma - 1));
    }
    // A stray bracket inside a bound (a typo such as "[14.0],99") never reaches the bound.
    for (std::string* bound : {&range.min, &range.max}) {
        std::erase_if(*bound, [](char c) { return c == '[' || c == ']' || c == '(' || c == ')'; });
    }
    return range;
}

Manifest readManifest(std::string_view text) {
    if (text.size() > kManifestSizeLimit) {
        throw ManifestError(kTooLarge);
    }
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result) {
        throw ManifestError(result.description());
    }
    return fromDocument(document);
}

Manifest readManifestFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        throw ManifestError("the manifest cannot be opened");
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kManifestSizeLimit) {
        throw ManifestError(kTooLarge);
    }
    // One byte past the expected size, so a file that grew since is still caught by the limit.
    std::string text(error ? kManifestSizeLimit + 1 : static_cast<std::size_t>(size) + 1, '\0');
    stream.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (stream.bad()) {
        throw ManifestError("the manifest cannot be read");
    }
    text.resize(static_cast<std::size_t>(stream.gcount()));
    return readManifest(text);
}

}  // namespace plugwell
