#pragma once

#include <pugixml.hpp>

#include <cstddef>
#include <string>

// The markup around a property list's root element, read as strictly as XML has it: the parser
// accepts more, and whatever is kept byte for byte must be well-formed.
namespace plugwell::plist {

// `bytes` in `encoding` with every character that is not ASCII as the one byte 0x80 and without
// a byte-order mark, so that markup can be checked in any encoding the parser reads. UTF-8 and
// Latin-1 text is returned as it is (its markup is ASCII already, and byte offsets stay true).
std::string narrowed(const std::string& bytes, pugi::xml_encoding encoding);

// Checks the text around the root: an optional XML declaration, comments, processing
// instructions, one document type without declarations of its own and white space; then <plist>,
// whose start and the end of whose end tag it sets; then only comments, processing instructions
// and white space. What is wrong, in plain words; empty when nothing is.
std::string readFrame(const std::string& text, std::size_t& rootStart, std::size_t& rootEnd);

}  // namespace plugwell::plist
