#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "PreferencesFixture.h"
#include "Sandbox.h"
#include "platform/Failure.h"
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

// The list with the switch added as its last key, which is what switching it on writes.
std::string withSwitchOn(std::string text) {
    return text.insert(text.rfind("</dict>"), "\t<key>PlayerDebugMode</key>\n\t<string>1</string>\n");
}

struct RoundTrip {
    const char* name;
    std::string content;
    const char* refusal;  // a part of the reason; none when the list reads, writes and reads back
};

class PropertyListRoundTripTest : public ::testing::TestWithParam<RoundTrip> {};

// What reads either writes back with only the changed value changed, or is refused untouched:
// bytes kept as they were must be well-formed, or the file is never written.
TEST_P(PropertyListRoundTripTest, WritesBackOnlyWhatChangedOrRefusesUntouched) {
    Sandbox box;
    const std::string& content = GetParam().content;
    const fs::path file = box.write(kPath, content);
    if (GetParam().refusal != nullptr) {
        try {
            PropertyListFile list(file, box.root());
            list.setString("PlayerDebugMode", "1");
            list.save();
            FAIL() << "accepted; now holds:\n" << readFile(file);
        } catch (const Failure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find("'" + file.string() + "'"), std::string::npos) << message;
            EXPECT_NE(message.find(GetParam().refusal), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(file), content);
        return;
    }
    PropertyListFile list(file, box.root());
    EXPECT_EQ(list.value("LogLevel")->text, "6");
    list.setString("PlayerDebugMode", "1");
    list.save();
    EXPECT_EQ(readFile(file), withSwitchOn(content));
    const PropertyListFile reread(file, box.root());
    EXPECT_EQ(reread.value("PlayerDebugMode")->text, "1");
    EXPECT_EQ(reread.value("LogLevel")->text, "6");
}

const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kKeyWithMarks = replaced(kCsxsPreferences, "<key>Trace</key>", "<key>a?>b</key>");

INSTANTIATE_TEST_SUITE_P(
    Files, PropertyListRoundTripTest,
    ::testing::Values(
        RoundTrip{"RealLooking", kCsxsPreferences, nullptr},
        RoundTrip{"ByteOrderMark", "\xEF\xBB\xBF" + kCsxsPreferences, nullptr},
        RoundTrip{"InstructionNamedPlistBeforeTheList",
                  replaced(kCsxsPreferences, "<plist", "<?plist keep=\"me\"?>\n<plist"), nullptr},
        RoundTrip{"CommentAndInstructionAfterTheList",
                  kCsxsPreferences + "<!-- written by hand -->\n<?plist end?>\n", nullptr},
        RoundTrip{"MarksInsideAKey", replaced(kKeyWithMarks, "a?>b", "a?&gt;b"), nullptr},
        RoundTrip{
            "PlainDeclarationAndSystemType",
            replaced(replaced(kCsxsPreferences, kDeclaration, "<?xml version='1.0' standalone='yes' ?>"),
                     "PUBLIC \"-//Apple//DTD PLIST 1.0//EN\"", "SYSTEM"),
            nullptr},
        RoundTrip{"NulAfterTheList", kCsxsPreferences + std::string("\0junk>more\n", 11), "NUL"},
        RoundTrip{"NulInsideTheList", replaced(kCsxsPreferences, "Panels", std::string("Pa\0nels", 7)),
                  "NUL"},
        RoundTrip{"DeclarationEndingInSlash",
                  replaced(kKeyWithMarks, kDeclaration, "<?xml version=\"1.0\" encoding=\"UTF-8\"/>"),
                  "XML declaration"},
        RoundTrip{"TextAfterTheList", kCsxsPreferences + "junk\n", "after </plist>"},
        RoundTrip{"TextBeforeTheList", replaced(kCsxsPreferences, "<plist", "junk<plist"), "before <plist>"},
        RoundTrip{"BrokenCommentBeforeTheList",
                  replaced(kCsxsPreferences, "<plist", "<!-- a -- b -->\n<plist"), "comment"},
        RoundTrip{"ValueThatWouldNotReadBack",
                  replaced(kCsxsPreferences, "<string>6</string>", "<string>6&#13;</string>"), "read back"}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(PropertyList, AListInUtf16IsCheckedAndWrittenBackInUtf16) {
    const auto utf16 = [](const std::string& ascii) {
        std::string wide = "\xFF\xFE";
        for (char c : ascii) {
            wide += c;
            wide += '\0';
        }
        return wide;
    };
    Sandbox box;
    const std::string declared = replaced(kCsxsPreferences, "UTF-8", "UTF-16");
    const fs::path file = box.write(kPath, utf16(declared));
    PropertyListFile list(file, box.root());
    list.setString("PlayerDebugMode", "1");
    list.save();
    const std::string written = readFile(file);
    EXPECT_EQ(written.substr(0, 4), std::string("\xFF\xFE<\0", 4));
    EXPECT_EQ(PropertyListFile(file, box.root()).value("PlayerDebugMode")->text, "1");

    // The text around <plist> is checked in UTF-16 too.
    box.write(kPath, utf16(declared + "junk\n"));
    EXPECT_THROW(PropertyListFile(file, box.root()), Failure);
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
