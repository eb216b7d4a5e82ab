#include "platform/PropertyListText.h"

#include <cstddef>

#include "platform/PropertyListMarkup.h"
#include "platform/PropertyListSyntax.h"

namespace plugwell::plist {
namespace {

// Keep comments, the declaration, the document type and the white space between elements, so
// that writing the list back changes nothing but the keys we touch.
constexpr unsigned kParseOptions = pugi::parse_full | pugi::parse_ws_pcdata;

struct StringWriter : pugi::xml_writer {
    std::string bytes;
    void write(const void* data, std::size_t size) override {
        bytes.append(static_cast<const char*>(data), size);
    }
};

pugi::xml_node firstElement(const pugi::xml_node& parent) {
    return parent.find_child([](const pugi::xml_node& node) { return node.type() == pugi::node_element; });
}

bool sameElements(const pugi::xml_node& one, const pugi::xml_node& other) {
    const std::string name = one.name();
    if (name != other.name()) {
        return false;
    }
    if (name != "plist" && name != "dict" && name != "array" && textOf(one) != textOf(other)) {
        return false;
    }
    pugi::xml_node a = firstElement(one);
    pugi::xml_node b = firstElement(other);
    for (; a && b; a = nextElement(a), b = nextElement(b)) {
        if (!sameElements(a, b)) {
            return false;
        }
    }
    return !a && !b;
}

}  // namespace

std::string readList(const std::string& bytes, ParsedList& list) {
    if (bytes.rfind("bplist", 0) == 0) {
        return "it is a binary property list";
    }
    const pugi::xml_parse_result parsed =
        list.document.load_buffer(bytes.data(), bytes.size(), kParseOptions);
    const std::string text = narrowed(bytes, parsed.encoding);
    // The parser stops at a NUL as if the text ended there.
    if (text.find('\0') != std::string::npos) {
        return "it is not well-formed XML (it holds a NUL character)";
    }
    if (!parsed) {
        return std::string("it is not well-formed XML (") + parsed.description() + " at byte " +
               std::to_string(parsed.offset) + ")";
    }
    if (const std::string problem = checkDocument(list.document); !problem.empty()) {
        return "it is not an XML property list (" + problem + ")";
    }
    std::size_t rootStart = 0;
    std::size_t rootEnd = 0;
    if (const std::string problem = readFrame(text, rootStart, rootEnd); !problem.empty()) {
        return "it is not well-formed XML (" + problem + ")";
    }
    keepEmptyTextElementsOpen(list.document);
    list.encoding = parsed.encoding;
    list.byteOrderMark = startsWithByteOrderMark(bytes);
    list.framed = parsed.encoding == pugi::encoding_utf8;
    if (list.framed) {
        // Both readings must agree on where <plist> begins before bytes are kept around it.
        if (static_cast<std::ptrdiff_t>(rootStart) != rootOf(list.document).offset_debug() - 1) {
            return "it is not well-formed XML (where <plist> begins is unclear)";
        }
        list.prefix = bytes.substr(0, rootStart);
        list.suffix = bytes.substr(rootEnd);
    }
    return {};
}

std::string writeList(const ParsedList& list) {
    StringWriter writer;
    if (list.framed) {
        writer.bytes = list.prefix;
        rootOf(list.document).print(writer, "\t", pugi::format_raw, pugi::encoding_utf8);
        writer.bytes += list.suffix;
    } else {
        const unsigned flags = pugi::format_raw | pugi::format_no_declaration |
                               (list.byteOrderMark ? pugi::format_write_bom : 0U);
        list.document.save(writer, "\t", flags, list.encoding);
    }
    return writer.bytes;
}

pugi::xml_node rootOf(const pugi::xml_document& document) {
    // Not child("plist"): a processing instruction may bear that name too.
    return document.document_element();
}

pugi::xml_node dictionaryOf(const pugi::xml_document& document) {
    return firstElement(rootOf(document));
}

bool sameValues(const pugi::xml_document& one, const pugi::xml_document& other) {
    return sameElements(rootOf(one), rootOf(other));
}

}  // namespace plugwell::plist
