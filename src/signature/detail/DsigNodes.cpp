#include "signature/detail/DsigNodes.h"

#include <libxml/xmlstring.h>

namespace plugwell::signature {

std::string textOf(const xmlChar* value) {
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

std::string attribute(xmlNodePtr node, const char* name) {
    xmlChar* value = xmlGetProp(node, xmlChars(name));
    std::string result = textOf(value);
    xmlFree(value);
    return result;
}

bool hasAttribute(xmlNodePtr node, const char* name) {
    return xmlHasProp(node, xmlChars(name)) != nullptr;
}

std::string content(xmlNodePtr node) {
    xmlChar* value = xmlNodeGetContent(node);
    std::string result = textOf(value);
    xmlFree(value);
    return result;
}

bool isDsig(xmlNodePtr node, const char* name) {
    // Compared in place: this runs for every element of a signature file of thousands.
    return node && node->type == XML_ELEMENT_NODE && node->ns && node->ns->href &&
           xmlStrEqual(node->ns->href, xmlChars(kDsigNs)) != 0 &&
           xmlStrEqual(node->name, xmlChars(name)) != 0;
}

xmlNodePtr dsigChild(xmlNodePtr parent, const char* name) {
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next)
        if (isDsig(child, name))
            return child;
    return nullptr;
}

std::vector<xmlNodePtr> dsigChildren(xmlNodePtr parent, const char* name) {
    std::vector<xmlNodePtr> found;
    for (xmlNodePtr child = parent ? parent->children : nullptr; child; child = child->next)
        if (isDsig(child, name))
            found.push_back(child);
    return found;
}

}  // namespace plugwell::signature
