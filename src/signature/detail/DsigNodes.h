#pragma once

#include <string>
#include <vector>

#include <libxml/tree.h>

namespace plugwell::signature {

inline constexpr const char* kDsigNs = "http://www.w3.org/2000/09/xmldsig#";

// libxml2's text as ours and back; a null value is empty.
std::string textOf(const xmlChar* value);
inline const xmlChar* xmlChars(const char* value) {
    return reinterpret_cast<const xmlChar*>(value);
}

std::string attribute(xmlNodePtr node, const char* name);
bool hasAttribute(xmlNodePtr node, const char* name);
// The text of the node and of everything in it.
std::string content(xmlNodePtr node);

// Whether `node` is the XML-DSig element `name`.
bool isDsig(xmlNodePtr node, const char* name);
// The first, or every, child of `parent` (may be null) that is the XML-DSig element `name`.
xmlNodePtr dsigChild(xmlNodePtr parent, const char* name);
std::vector<xmlNodePtr> dsigChildren(xmlNodePtr parent, const char* name);

// Visits every element of `node` and its following siblings, each before what it holds.
template <typename Visit>
void eachElement(xmlNodePtr node, Visit&& visit) {
    for (; node; node = node->next) {
        if (node->type != XML_ELEMENT_NODE)
            continue;
        visit(node);
        eachElement(node->children, visit);
    }
}

}  // namespace plugwell::signature
