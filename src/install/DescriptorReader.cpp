#include "install/DescriptorReader.h"

#include <pugixml.hpp>

#include <optional>
#include <stdexcept>

namespace plugwell {

namespace {

// White-space text is kept so that an element holding only white space still has its text.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_ws_pcdata;

bool isBlank(const char* text) {
    return std::string_view(text).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

std::string attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).value();
}

// Reads the required parts in order and keeps the first that is missing.
class Reader {
public:
    Reader(const pugi::xml_document& document, const std::string& fileName, std::string& missing)
        : m_document(document), m_fileName(fileName), m_missing(missing) {}

    pugi::xml_node element(const char* name) {
        const pugi::xml_node element = m_document.select_node((std::string("//") + name).c_str()).node();
        if (!element) {
            fail("The install descriptor \"" + m_fileName + "\" has no <" + name + "> element.");
        }
        return element;
    }

    // The text of an element is its first child node. White space that merely indents a later
    // character-data section is skipped: taken as the whole text, it would hide the license the
    // user is asked to approve.
    std::string text(const char* name) {
        const pugi::xml_node found = element(name);
        if (!found) {
            return {};
        }
        pugi::xml_node child = found.first_child();
        if (!child) {
            fail("The <" + std::string(name) + "> element of the install descriptor \"" + m_fileName +
                 "\" has no text.");
            return {};
        }
        while (child.type() == pugi::node_pcdata && isBlank(child.value()) && child.next_sibling()) {
            child = child.next_sibling();
        }
        return child.value();
    }

private:
    void fail(std::string message) {
        if (m_missing.empty()) {
            m_missing = std::move(message);
        }
    }

    const pugi::xml_document& m_document;
    const std::string& m_fileName;
    std::string& m_missing;
};

InstallDescriptor fromDocument(const pugi::xml_document& document, const std::string& fileName) {
    InstallDescriptor descriptor;
    const pugi::xml_node root = document.document_element();
    descriptor.id = attribute(root, "id");
    descriptor.name = attribute(root, "name");
    descriptor.version = attribute(root, "version");
    Reader reader(document, fileName, descriptor.missing);
    descriptor.author = attribute(reader.element("author"), "name");
    descriptor.description = reader.text("description");
    descriptor.licenseText = reader.text("license-agreement");
    descriptor.defaultFileType = attribute(reader.element("files"), "default-file-type");
    for (const pugi::xpath_node& match : document.select_nodes("//files/file")) {
        const pugi::xml_node file = match.node();
        descriptor.files.push_back({attribute(file, "file-type"), attribute(file, "source"),
                                    attribute(file, "destination"), attribute(file, "products")});
    }
    return descriptor;
}

}  // namespace

InstallDescriptor readDescriptor(std::string_view text, const std::string& fileName) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_buffer(text.data(), text.size(), kParseOptions);
    if (!parsed) {
        throw std::runtime_error(parsed.description());
    }
    return fromDocument(document, fileName);
}

InstallDescriptor readDescriptorFile(const std::filesystem::path& file) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file(file.c_str(), kParseOptions);
    if (!parsed) {
        throw std::runtime_error(parsed.description());
    }
    return fromDocument(document, file.filename().string());
}

}  // namespace plugwell
