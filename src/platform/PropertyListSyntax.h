#pragma once

#include <pugixml.hpp>

#include <string>

// The rules of the property-list format that reading and writing share.
namespace plugwell::plist {

// A text node of white space only (kept as it is when the list is written back).
bool isWhiteSpace(const pugi::xml_node& node);
// The text of an element, its character data joined.
std::string textOf(const pugi::xml_node& element);
// What makes the document no property list we may change, in plain words; empty when it is one.
std::string checkDocument(const pugi::xml_document& document);
bool startsWithByteOrderMark(const std::string& bytes);
// The value element that follows a key element.
pugi::xml_node valueOf(const pugi::xml_node& key);
// The next element after `node` among its siblings; none at the end. Comments, processing
// instructions and text in between are passed over.
pugi::xml_node nextElement(const pugi::xml_node& node);
// Empty <string></string> stays written so, not as <string/>.
void keepEmptyTextElementsOpen(pugi::xml_node node);

}  // namespace plugwell::plist
