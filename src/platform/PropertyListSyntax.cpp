#include "platform/PropertyListSyntax.h"

#include <cstring>
#include <set>
#include <vector>

namespace plugwell::plist {

namespace {

constexpr int kDeepestNesting = 256;

bool isSpace(const char* text) {
    for (; *text != '\0'; ++text) {
        if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') {
            return false;
        }
    }
    return true;
}

bool isText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

bool isIgnorable(const pugi::xml_node& node) {
    const pugi::xml_node_type type = node.type();
    return isWhiteSpace(node) || type == pugi::node_comment || type == pugi::node_pi ||
           type == pugi::node_declaration || type == pugi::node_doctype;
}

std::vector<pugi::xml_node> elementChildren(const pugi::xml_node& node, std::string& problem) {
    std::vector<pugi::xml_node> elements;
    for (const pugi::xml_node& child : node.children()) {
        if (child.type() == pugi::node_element) {
            elements.push_back(child);
        } else if (!isIgnorable(child)) {
            problem = std::string("text where <") + node.name() + "> holds only elements";
        }
    }
    return elements;
}

// Empty when `value` is a well-formed property list value, otherwise what is wrong with it.

std::string checkValue(const pugi::xml_node& value, int depth) {
    static const std::set<std::string> scalars = {"string", "integer", "real", "date", "data"};
    const std::string name = value.name();
    if (depth > kDeepestNesting) {
        return "values nested too deeply";
    }
    if (scalars.count(name) != 0 || name == "true" || name == "false") {
        for (const pugi::xml_node& child : value.children()) {
            if (child.type() == pugi::node_element) {
                return "an element inside <" + name + ">";
            }
        }
        if ((name == "true" || name == "false") && !isSpace(textOf(value).c_str())) {
            return "text inside <" + name + "/>";
        }
        return {};
    }
    if (name != "dict" && name != "array") {
        return "unknown value <" + name + ">";
    }
    std::string problem;
    const std::vector<pugi::xml_node> elements = elementChildren(value, problem);
    if (!problem.empty()) {
        return problem;
    }
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (name == "dict") {
            if (std::string(elements[i].name()) != "key") {
                return std::string("<").append(elements[i].name()).append("> where <dict> needs a <key>");
            }
            if (elements[i].find_child(
                    [](const pugi::xml_node& n) { return n.type() == pugi::node_element; })) {
                return "an element inside <key>";
            }
            if (++i == elements.size()) {
                return "a <key> without a value";
            }
        }
        if (std::string found = checkValue(elements[i], depth + 1); !found.empty()) {
            return found;
        }
    }
    return {};
}
}  // namespace

bool isWhiteSpace(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata && isSpace(node.value());
}

std::string textOf(const pugi::xml_node& element) {
    std::string text;
    for (const pugi::xml_node& child : element.children()) {
        if (isText(child)) {
            text += child.value();
        }
    }
    return text;
}

std::string checkDocument(const pugi::xml_document& document) {
    std::string problem;
    const std::vector<pugi::xml_node> top = elementChildren(document, problem);
    if (top.size() != 1 || std::string(top[0].name()) != "plist") {
        return "the document is not a <plist>";
    }
    const std::vector<pugi::xml_node> values = elementChildren(top[0], problem);
    if (!problem.empty()) {
        return problem;
    }
    if (values.size() != 1 || std::string(values[0].name()) != "dict") {
        return "the <plist> does not hold one <dict>";
    }
    return checkValue(values[0], 0);
}

bool startsWithByteOrderMark(const std::string& bytes) {
    for (const std::string_view mark :
         {std::string_view("\xEF\xBB\xBF"), std::string_view("\xFE\xFF"), std::string_view("\xFF\xFE")}) {
        if (bytes.compare(0, mark.size(), mark) == 0) {
            return true;
        }
    }
    return false;
}

pugi::xml_node valueOf(const pugi::xml_node& key) {
    return nextElement(key);
}

pugi::xml_node nextElement(const pugi::xml_node& node) {
    pugi::xml_node next = node.next_sibling();
    while (next && next.type() != pugi::node_element) {
        next = next.next_sibling();
    }
    return next;
}

// The writer prints an element without children as <string/>; Apple writes an empty text value
// as <string></string> (and <true/>, <array/> as they are), so give those an empty text child.
void keepEmptyTextElementsOpen(pugi::xml_node node) {
    static const std::set<std::string> textual = {"key", "string", "integer", "real", "date", "data"};
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        if (!child.first_child() && textual.count(child.name()) != 0) {
            child.append_child(pugi::node_pcdata);
        } else {
            keepEmptyTextElementsOpen(child);
        }
    }
}

}  // namespace plugwell::plist
