/*
 * Turns an extension's manifest XML into a Manifest. readManifestFile gets the text through
 * readManifestText, which opens the file once, and readManifest parses that text with pugixml
 * after a size check. fromDocument then takes the bundle attributes, hosts, CSXS runtime,
 * extension list and resource paths from the parsed tree, and readVersionRange splits each host's
 * version text into bounds and inclusion flags. Failures become a Failure with cause BadPackage
 * and a plain message, except that readManifestText returns a status for a missing path or
 * something that is not a file.
 */
#include "catalogue/ManifestReader.h"

#include <pugixml.hpp>

#include <cstring>
#include <system_error>

#include "platform/Failure.h"
#include "platform/File.h"
#include "platform/Text.h"

namespace plugwell {

namespace {

// Both size checks throw this one message, so an oversized manifest reads the same whether it came
// as text or as a file.
const std::string kTooLarge = "the manifest is larger than 1 MiB";

// A null node never matches, so the parent and grandparent tests in eachEnvironmentElement just
// fail above the top of the tree and need no null checks of their own.
bool named(pugi::xml_node node, const char* name) {
    return node && std::strcmp(node.name(), name) == 0;
}

// Elements `name` under `list` under ExecutionEnvironment, anywhere, in document order: what the
// path "//ExecutionEnvironment/list/name" selects, without compiling a query for every manifest.
template <typename Visit>
void eachEnvironmentElement(pugi::xml_node root, const char* list, const char* name, Visit&& visit) {
    // The root itself is tested first. A visit that returns false ends the whole walk at once.
    for (pugi::xml_node node = root; node;) {
        if (node.type() == pugi::node_element && named(node, name) && named(node.parent(), list) &&
            named(node.parent().parent(), "ExecutionEnvironment") && !visit(node)) {
            return;
        }
        // Depth first, in document order, never above the root.
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        // Climbs until some ancestor has a next sibling, stopping at the root. After the last node
        // under the root, the climb reaches the root and the next line sets a null node, which
        // ends the loop.
        while (node && node != root && !node.next_sibling()) {
            node = node.parent();
        }
        node = node && node != root ? node.next_sibling() : pugi::xml_node();
    }
}

Manifest fromDocument(const pugi::xml_document& document) {
    const pugi::xml_node root = document.document_element();
    Manifest manifest;
    manifest.bundleId = root.attribute("ExtensionBundleId").value();
    manifest.name = root.attribute("ExtensionBundleName").value();
    manifest.version = root.attribute("ExtensionBundleVersion").value();
    // Every matching Host is kept, duplicates included, with its version text and its parsed
    // range.
    eachEnvironmentElement(root, "HostList", "Host", [&](pugi::xml_node host) {
        const std::string version = host.attribute("Version").value();
        manifest.hosts.push_back({host.attribute("Name").value(), version, readVersionRange(version)});
        return true;
    });
    // Only the first RequiredRuntime named CSXS (trimmed, any case) counts: returning false stops
    // the walk, so later ones are never seen.
    eachEnvironmentElement(root, "RequiredRuntimeList", "RequiredRuntime", [&](pugi::xml_node runtime) {
        if (equalsIgnoringCase(trim(runtime.attribute("Name").value()), "CSXS")) {
            manifest.requiredRuntime = trim(runtime.attribute("Version").value());
            return false;
        }
        return true;
    });
    // Unlike hosts, extensions are only the direct Extension children of the root's ExtensionList,
    // not ones found anywhere.
    for (const pugi::xml_node extension : root.child("ExtensionList").children("Extension")) {
        manifest.extensions.push_back(
            {extension.attribute("Id").value(), extension.attribute("Version").value()});
    }
    // Depth first, in document order, as eachEnvironmentElement walks.
    for (pugi::xml_node node = root.first_child(); node;) {
        // The walk starts below the root, so the root is never tested. A MainPath, ScriptPath or
        // Icon at any depth counts, but one whose trimmed text is empty is dropped.
        if (node.type() == pugi::node_element &&
            (named(node, "MainPath") || named(node, "ScriptPath") || named(node, "Icon"))) {
            if (std::string path = trim(node.child_value()); !path.empty())
                manifest.resources.push_back(std::move(path));
        }
        if (pugi::xml_node child = node.first_child()) {
            node = child;
            continue;
        }
        while (node && node != root && !node.next_sibling())
            node = node.parent();
        node = node && node != root ? node.next_sibling() : pugi::xml_node();
    }
    return manifest;
}

}  // namespace

// For example, "[14.0,99.9)" loses '[' (minIncluded true) and ')' (maxIncluded false), giving min
// "14.0" and max "99.9". A bare "14.0" has no comma, so min is "14.0", max stays empty and both
// flags stay true.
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
    // The size is checked before parsing, so an oversized text is never handed to the parser.
    if (text.size() > kManifestSizeLimit) {
        throw Failure(Cause::BadPackage, kTooLarge);
    }
    pugi::xml_document document;
    const pugi::xml_parse_result result = document.load_buffer(text.data(), text.size());
    if (!result) {
        // pugixml's own description of the parse error becomes the Failure message.
        throw Failure(Cause::BadPackage, result.description());
    }
    return fromDocument(document);
}

// `text` is filled only when this returns Read. Only "no such file" and "not a directory" errors
// mean Missing; any other open error throws.
ManifestFile readManifestText(const std::string& file, std::string& text) {
    std::error_code error;
    File opened = File::openToRead(file, AtLink::Follow, error);
    if (error) {
        if (error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory) {
            return ManifestFile::Missing;
        }
        throw Failure(Cause::BadPackage, "the manifest cannot be opened");
    }
    // The status comes from the handle already open, so the size and type describe the same file
    // that is read below.
    const std::optional<FileInfo> info = opened.info(error);
    if (!info) {
        throw Failure(Cause::BadPackage, "the manifest cannot be read");
    }
    // The type is checked before the size and before any read.
    if (!info->isFile()) {
        return ManifestFile::NotAFile;
    }
    if (info->size > kManifestSizeLimit) {
        throw Failure(Cause::BadPackage, kTooLarge);
    }
    if (!opened.readUpTo(text, kManifestSizeLimit, info->size, error)) {
        throw Failure(Cause::BadPackage, "the manifest cannot be read");
    }
    return ManifestFile::Read;
}

// Missing becomes an "opened" failure. NotAFile, and any value the switch does not handle, falls
// through to the "read" failure after it.
Manifest readManifestFile(const std::filesystem::path& file) {
    std::string text;
    switch (readManifestText(file, text)) {
        case ManifestFile::Read:
            return readManifest(text);
        case ManifestFile::Missing:
            throw Failure(Cause::BadPackage, "the manifest cannot be opened");
        case ManifestFile::NotAFile:
            break;
    }
    throw Failure(Cause::BadPackage, "the manifest cannot be read");
}

}  // namespace plugwell
