#include "Plist.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string_view>

namespace plugwell::test::plist {

std::map<std::string, pugi::xml_node> entries(pugi::xml_node dict) {
    std::map<std::string, pugi::xml_node> result;
    for (pugi::xml_node key = dict.first_child(); key; key = key.next_sibling().next_sibling()) {
        EXPECT_STREQ(key.name(), "key") << "in <dict> before " << key.child_value();
        const pugi::xml_node value = key.next_sibling();
        EXPECT_TRUE(value) << "key " << key.child_value() << " has no value";
        EXPECT_STRNE(value.name(), "key") << "key " << key.child_value() << " has no value";
        EXPECT_TRUE(result.emplace(key.child_value(), value).second)
            << "key " << key.child_value() << " twice";
    }
    return result;
}

pugi::xml_node valueOf(pugi::xml_node dict, const std::string& key) {
    const auto all = entries(dict);
    const auto found = all.find(key);
    return found == all.end() ? pugi::xml_node() : found->second;
}

std::string stringOf(pugi::xml_node value) {
    if (!value) {
        return "<missing>";
    }
    if (std::string_view(value.name()) != "string") {
        return std::string("<").append(value.name()).append(">");
    }
    return value.child_value();
}

std::vector<std::string> stringsOf(pugi::xml_node array) {
    std::vector<std::string> result;
    if (std::string_view(array.name()) != "array") {
        ADD_FAILURE() << "expected <array>, found <" << array.name() << ">";
        return result;
    }
    for (pugi::xml_node item : array.children()) {
        result.push_back(stringOf(item));
    }
    return result;
}

pugi::xml_node onlyDict(pugi::xml_node array) {
    EXPECT_STREQ(array.name(), "array");
    const auto children = array.children();
    EXPECT_EQ(std::distance(children.begin(), children.end()), 1);
    EXPECT_STREQ(array.first_child().name(), "dict");
    return array.first_child();
}

}  // namespace plugwell::test::plist
