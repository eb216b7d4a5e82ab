#include "install/DescriptorReader.h"

#include <pugixml.hpp>

#include <optional>
#include <stdexcept>
#include <system_error>

#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell {

namespace {

// White-space text is kept so that an element holding only white space still has its text.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

bool isBlank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).value();
}

[[noreturn]] void refuseTooLarge(const std::string& what) {
    throw Failure(Cause::BadPackage, what +
                                         " is larger than 1 MiB, so it was not read. Ask the extension's "
                                         "author for a package with a smaller descriptor.");
}

// The text of an element is its first child node. White space that merely indents a later
// character-data section is skipped: taken as the whole text, it would hide the license the
// user is asked to approve.
std::string elementText(const pugi::xml_node& element) {
    pugi::xml_node child = element.first_child();
    while (child && child.type() == pugi::node_pcdata && isBlank(child.value()) && child.next_sibling()) {
        child = child.next_sibling();
    }
    return child ? child.value() : "";
}

// The text of the first element of that name that has any; an absent or empty element reads as
// the empty text, as an empty character-data section does. Descriptors in the wild write an
// empty <description/> before the one that holds the text.
std::string firstText(const pugi::xml_document& document, const char* name) {
    for (const pugi::xpath_node& match : document.select_nodes((std::string("//") + name).c_str())) {
        std::string text = elementText(match.node());
        if (!isBlank(text)) {
            return text;
        }
    }
    return {};
}

InstallDescriptor fromDocument(const pugi::xml_document& document, const std::string& fileName) {
    InstallDescriptor descriptor;
    const pugi::xml_node root = document.document_element();
    descriptor.id = attribute(root, "id");
    descriptor.name = attribute(root, "name");
    descriptor.version = attribute(root, "version");
    const auto required = [&](const char* name) {
        const pugi::xml_node element = document.select_node((std::string("//") + name).c_str()).node();
        if (!element && descriptor.missing.empty()) {
            descriptor.missing = "The install descriptor \"" + fileName + "\" has no <" + name + "> element.";
        }
        return element;
    };
    descriptor.author = attribute(required("author"), "name");
    descriptor.description = firstText(document, "description");
    descriptor.licenseText = firstText(document, "license-agreement");
    if (descriptor.licenseText.size() > kMaxDescriptorBytes) {
        refuseTooLarge("The license of " + fileName);
    }
    descriptor.defaultFileType = attribute(required("files"), "default-file-type");
    for (const pugi::xpath_node& match : document.select_nodes("//files/file")) {
        const pugi::xml_node file = match.node();
        descriptor.files.push_back({attribute(file, "file-type"), attribute(file, "source"),
                                    attribute(file, "destination"), attribute(file, "products"),
                                    attribute(file, "platform")});
    }
    return descriptor;
}

InstallDescriptor parse(std::string_view text, const std::string& fileName) {
    if (text.size() > kMaxDescriptorBytes) {
        refuseTooLarge(fileName);
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kParseOptions);
    if (!parsed) {
        throw Failure(Cause::BadPackage, parsed.description());
    }
    return fromDocument(document, fileName);
}

}  // namespace

InstallDescriptor readDescriptor(std::string_view text, const std::string& fileName) {
    return parse(text, fileName);
}

InstallDescriptor readDescriptorFile(const std::filesystem::path& file) {
    const std::string fileName = file.filename().string();
    // The size is looked at before anything is read into memory.
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    if (!error && size > kMaxDescriptorBytes) {
        refuseTooLarge(fileName);
    }
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(file.c_str(), kParseOptions);
    if (!parsed) {
        throw Failure(Cause::BadPackage, parsed.description());
    }
    return fromDocument(document, fileName);
}

EntryKind entryKind(const DescriptorFile& file, const std::string& defaultFileType) {
    std::string type = toLower(trim(file.fileType));
    if (type.empty()) {
        type = toLower(trim(defaultFileType));
    }
    if (type.empty() || type == "plugin") {
        type = "ordinary";
    }
    if (equalsIgnoringCase(trim(file.platform), "win")) {
        return {EntryKind::Kind::Skipped, "it is meant for Windows only"};
    }
    if (type == "csxs") {
        return {EntryKind::Kind::Csxs, {}};
    }
    if (type == "ordinary") {
        return {EntryKind::Kind::Ordinary, {}};
    }
    return {EntryKind::Kind::Skipped, "its file type \"" + file.fileType + "\" is not one Plugwell installs"};
}

}  // namespace plugwell
