#pragma once

#include <pugixml.hpp>

#include <map>
#include <string>
#include <vector>

// Reading a property list in tests: every helper records a test failure when the file's shape is
// not what a plist must be, and returns something no expected value equals.
namespace plugwell::test::plist {

// A <dict> as key -> value element. Keys must alternate with values and be unique: macOS keeps only
// one of two equal keys, which would hide a broken entry.
std::map<std::string, pugi::xml_node> entries(pugi::xml_node dict);
// The value of `key` in `dict`, or a null node.
pugi::xml_node valueOf(pugi::xml_node dict, const std::string& key);
// The text of a <string>; "<missing>" or "<element>" for anything else.
std::string stringOf(pugi::xml_node value);
// The texts of an <array> of strings.
std::vector<std::string> stringsOf(pugi::xml_node array);
// The one <dict> of a one-element <array>.
pugi::xml_node onlyDict(pugi::xml_node array);

}  // namespace plugwell::test::plist
