#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "PreferencesFixture.h"
#include "Sandbox.h"
#include "platform/PropertyList.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::kCsxsPreferences;
using test::kCsxsPreferencesOn;
using test::readFile;
using test::Sandbox;

constexpr const char* kPath = "Users/ana/Library/Preferences/com.adobe.CSXS.11.plist";

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    return text.replace(text.find(from), from.size(), to);
}

mode_t modeOf(const fs::path& file) {
    struct stat info {};
    EXPECT_EQ(::stat(file.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(PropertyList, SettingAndRemovingAKeyChangesNothingElse) {
    Sandbox box;
    const fs::path file = box.write(kPath, kCsxsPreferences);
    ::chmod(file.c_str(), 0644);

    PropertyListFile list(file);
    EXPECT_TRUE(list.exists());
    EXPECT_FALSE(list.value("PlayerDebugMode"));  // the nested one is not a top-level key
    EXPECT_EQ(list.value("Scale")->text, "1.2500000000000000");
    EXPECT_EQ(list.value("AllowRemote")->type, "true");
    EXPECT_EQ(list.value("Paths")->type, "array");
    list.setString("PlayerDebugMode", "1");
    list.save();
    EXPECT_EQ(readFile(file), kCsxsPreferencesOn);
    EXPECT_EQ(modeOf(file), 0644u);

    PropertyListFile reread(file);
    EXPECT_EQ(reread.value("PlayerDebugMode")->type, "string");
    EXPECT_EQ(reread.value("PlayerDebugMode")->text, "1");
    EXPECT_TRUE(reread.remove("PlayerDebugMode"));
    EXPECT_FALSE(reread.remove("PlayerDebugMode"));
    reread.save();
    EXPECT_EQ(readFile(file), kCsxsPreferences);
    EXPECT_EQ(fs::directory_iterator(file.parent_path())->path(), file) << "no temporary file is left";
}

TEST(PropertyList, AValueOfAnotherKindIsReplacedInPlaceAndDuplicatesGo) {
    Sandbox box;
    const std::string withInteger = replaced(kCsxsPreferences, "\t<key>Scale</key>",
                                             "\t<key>PlayerDebugMode</key>\n\t<integer>1</integer>\n"
                                             "\t<key>Scale</key>");
    const std::string withDuplicate = replaced(withInteger, "\t<key>Empty</key>",
                                               "\t<key>PlayerDebugMode</key>\n\t<true/>\n\t<key>Empty</key>");
    const fs::path file = box.write(kPath, withDuplicate);

    PropertyListFile list(file);
    EXPECT_EQ(list.value("PlayerDebugMode")->type, "integer");
    list.setString("PlayerDebugMode", "1");
    list.save();
    EXPECT_EQ(readFile(file), replaced(withInteger, "<integer>1</integer>", "<string>1</string>"));
}

TEST(PropertyList, MissingFileIsCreatedWithItsFolderAndKeptPrivate) {
    Sandbox box;
    const fs::path file = box.root() / kPath;

    PropertyListFile list(file);
    EXPECT_FALSE(list.exists());
    EXPECT_FALSE(list.value("PlayerDebugMode"));
    list.setString("PlayerDebugMode", "1");
    list.save();
    EXPECT_EQ(readFile(file),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "<dict>\n"
              "\t<key>PlayerDebugMode</key>\n"
              "\t<string>1</string>\n"
              "</dict>\n"
              "</plist>\n");
    EXPECT_EQ(modeOf(file), 0600u);
}

TEST(PropertyList, WritesThroughALinkAndKeepsIt) {
    Sandbox box;
    const fs::path real = box.write("dotfiles/csxs11.plist", kCsxsPreferences);
    const fs::path link = box.root() / kPath;
    fs::create_directories(link.parent_path());
    fs::create_symlink(real, link);

    PropertyListFile list(link);
    list.setString("PlayerDebugMode", "1");
    list.save();
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), kCsxsPreferencesOn);
}

TEST(PropertyList, AReplacementDroppedAfterSwappingPutsBackWhatWasThere) {
    Sandbox box;
    const fs::path existing = box.write(kPath, kCsxsPreferences);
    const fs::path fresh = existing.parent_path() / "com.adobe.CSXS.12.plist";
    {
        PropertyListFile oldList(existing, box.root());
        PropertyListFile newList(fresh, box.root());
        oldList.setString("PlayerDebugMode", "1");
        newList.setString("PlayerDebugMode", "1");
        PropertyListReplacement first = oldList.stage();
        PropertyListReplacement second = newList.stage();
        first.swapIn();
        second.swapIn();
        EXPECT_EQ(readFile(existing), kCsxsPreferencesOn);
        EXPECT_TRUE(fs::exists(fresh));
    }
    EXPECT_EQ(readFile(existing), kCsxsPreferences);
    EXPECT_FALSE(fs::exists(fresh));
    // No temporary or set-aside file is left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(existing.parent_path()), fs::directory_iterator()), 1);
}

struct Refusal {
    const char* name;
    std::string content;
    const char* reason;
};

class PropertyListRefusalTest : public ::testing::TestWithParam<Refusal> {};

TEST_P(PropertyListRefusalTest, NamesTheFile) {
    Sandbox box;
    const fs::path file = box.write(kPath, GetParam().content);
    try {
        PropertyListFile list(file);
        FAIL() << "accepted";
    } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find("'" + file.string() + "'"), std::string::npos) << message;
        EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
    }
}

const std::string kHead = "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n";

INSTANTIATE_TEST_SUITE_P(
    Files, PropertyListRefusalTest,
    ::testing::Values(
        Refusal{"Binary", std::string("bplist00\xd1\x01\x02_\x10\x0fPlayerDebugMode\x51\x31\0\0", 31),
                "binary property list"},
        Refusal{"Empty", "", "not well-formed XML"},
        Refusal{"Truncated", kCsxsPreferences.substr(0, 200), "not well-formed XML"},
        Refusal{"NotAPlist", "<?xml version=\"1.0\"?>\n<settings><dict/></settings>\n", "not a <plist>"},
        Refusal{"TopLevelArray", kHead + "<array/>\n</plist>\n", "does not hold one <dict>"},
        Refusal{"KeyWithoutValue", kHead + "<dict><key>a</key></dict></plist>", "without a value"},
        Refusal{"ValueWithoutKey", kHead + "<dict><string>a</string></dict></plist>", "needs a <key>"},
        Refusal{"UnknownValue", kHead + "<dict><key>a</key><number>1</number></dict></plist>",
                "unknown value"},
        Refusal{"StrayText", kHead + "<dict>junk<key>a</key><true/></dict></plist>", "holds only elements"},
        Refusal{"DeepNesting",
                kHead + "<dict><key>a</key>" +
                    [] {
                        std::string deep;
                        for (int i = 0; i < 300; ++i)
                            deep += "<array>";
                        for (int i = 0; i < 300; ++i)
                            deep += "</array>";
                        return deep;
                    }() +
                    "</dict></plist>",
                "nested too deeply"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace plugwell
