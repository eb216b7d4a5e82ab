#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Sandbox.h"

namespace plugwell {
namespace {
namespace fs = std::filesystem;

const fs::path kLinux = fs::path(PLUGWELL_PACKAGING_SOURCE_DIR) / "linux";

// The [Desktop Entry] group of a .desktop file as key -> value; other groups are ignored.
std::map<std::string, std::string> desktopEntry(const std::string& text) {
    std::map<std::string, std::string> entry;
    std::istringstream lines(text);
    std::string line;
    std::string group;
    while (std::getline(lines, line)) {
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (line.front() == '[') {
            group = line;
            continue;
        }
        const std::size_t equals = line.find('=');
        EXPECT_NE(equals, std::string::npos) << "not a key=value line: " << line;
        if (group == "[Desktop Entry]" && equals != std::string::npos) {
            EXPECT_TRUE(entry.emplace(line.substr(0, equals), line.substr(equals + 1)).second)
                << "key given twice: " << line;
        }
    }
    return entry;
}

std::vector<std::string> semicolonList(const std::string& value) {
    std::vector<std::string> items;
    std::istringstream stream(value);
    std::string item;
    while (std::getline(stream, item, ';')) {
        items.push_back(item);
    }
    return items;
}

TEST(DesktopEntry, LaunchesTheAppWithTheOpenedPackage) {
    const std::string text = test::readFile(kLinux / "plugwell.desktop");
    ASSERT_TRUE(text.starts_with("[Desktop Entry]\n"));
    const auto entry = desktopEntry(text);

    const std::map<std::string, std::string> expected = {
        {"Type", "Application"},
        {"Name", "Plugwell"},
        {"Exec", "plugwell %f"},
        {"Icon", "plugwell"},
    };
    for (const auto& [key, value] : expected) {
        const auto found = entry.find(key);
        ASSERT_NE(found, entry.end()) << key;
        EXPECT_EQ(found->second, value) << key;
    }
    // Lists end with ';', or desktop-file-validate rejects them.
    for (const std::string key : {"Categories", "MimeType"}) {
        ASSERT_TRUE(entry.count(key)) << key;
        EXPECT_TRUE(entry.at(key).ends_with(';')) << key;
    }
    EXPECT_EQ(semicolonList(entry.at("Categories")), (std::vector<std::string>{"Utility", "Graphics"}));
    EXPECT_EQ(semicolonList(entry.at("MimeType")), std::vector<std::string>{PLUGWELL_ZXP_MIME_TYPE});
}

TEST(SharedMimeInfo, DefinesTheZxpTypeAsAZipArchiveNamedByItsExtension) {
    pugi::xml_document document;
    const pugi::xml_parse_result parsed = document.load_file((kLinux / "plugwell.xml").c_str());
    ASSERT_TRUE(parsed) << parsed.description();

    const pugi::xml_node info = document.child("mime-info");
    EXPECT_STREQ(info.attribute("xmlns").value(), "http://www.freedesktop.org/standards/shared-mime-info");
    const auto types = info.children("mime-type");
    ASSERT_EQ(std::distance(types.begin(), types.end()), 1);

    const pugi::xml_node type = info.child("mime-type");
    EXPECT_STREQ(type.attribute("type").value(), PLUGWELL_ZXP_MIME_TYPE);
    EXPECT_STREQ(type.child_value("comment"), PLUGWELL_ZXP_DISPLAY_NAME);
    EXPECT_STREQ(type.child("sub-class-of").attribute("type").value(), "application/zip");

    std::vector<std::string> globs;
    for (pugi::xml_node glob : type.children("glob")) {
        globs.push_back(glob.attribute("pattern").value());
    }
    EXPECT_EQ(globs, std::vector<std::string>{std::string("*.") + PLUGWELL_ZXP_EXTENSION});
}

}  // namespace
}  // namespace plugwell
