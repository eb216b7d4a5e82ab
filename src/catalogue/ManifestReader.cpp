#include "catalogue/ManifestReader.h"

#include <pugixml.hpp>

#include <stdexcept>

namespace plugwell {

namespace {

Manifest fromDocument(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    Manifest manifest{root.attribute("ExtensionBundleId").value(),
                      root.attribute("ExtensionBundleName").value(),
                      root.attribute("ExtensionBundleVersion").value(),
                      {}};
    for (const pugi::xpath_node& host : root.select_nodes("//ExecutionEnvironment/HostList/Host")) {
        manifest.hosts.push_back(
            {host.node().attribute("Name").value(), host.node().attribute("Version").value()});
    }
    return manifest;
}

}  // namespace

Manifest readManifest(std::string_view text) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result) {
        throw std::runtime_error(result.description());
    }
    return fromDocument(document);
}

Manifest readManifestFile(const std::filesystem::path& file) {
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_file(file.c_str());
    if (!result) {
        throw std::runtime_error(result.description());
    }
    return fromDocument(document);
}

}  // namespace plugwell
