#pragma once

#include <pugixml.hpp>

#include <string>

// A property list's bytes and the document read from them, both ways.
namespace plugwell::plist {

struct ParsedList {
    pugi::xml_document document;
    pugi::xml_encoding encoding = pugi::encoding_utf8;
    bool byteOrderMark = false;
    // For UTF-8, the bytes before <plist> and after </plist>, kept as they were; only <plist>
    // itself is written anew.
    bool framed = false;
    std::string prefix;
    std::string suffix;
};

// Reads `bytes` into `list`. What makes them no property list that may be changed and written
// back, in plain words; empty when they are one. The parser is lenient where XML is not, so the
// text around <plist> is checked on its own: whatever is kept byte for byte must be well-formed.
std::string readList(const std::string& bytes, ParsedList& list);

// The bytes of `list` as it stands now.
std::string writeList(const ParsedList& list);

// The <plist> element of a document readList accepted, and the <dict> it holds.
pugi::xml_node rootOf(const pugi::xml_document& document);
pugi::xml_node dictionaryOf(const pugi::xml_document& document);

// Whether both documents hold the same keys and values in the same order; layout and comments
// aside.
bool sameValues(const pugi::xml_document& one, const pugi::xml_document& other);

}  // namespace plugwell::plist
