#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PreferencesFixture.h"
#include "Sandbox.h"
#include "platform/Failure.h"
#include "platform/PlayerDebugMode.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::Sandbox;

// /usr/bin/defaults exists only on a Mac: this stand-in keeps each domain/key as a file holding
// the value's type and text, answers as defaults does, and logs every argument vector it gets.
constexpr const char* kDefaultsStandIn = R"sh(#!/bin/sh
state="$(dirname "$0")/state"
printf '%s|' "$@" >> "$state/log"; echo >> "$state/log"
pair="$state/$2.$3"
case "$1" in
read)
  [ "$2" = com.adobe.CSXS.broken ] && { echo "Could not read domain" >&2; exit 1; }
  [ -f "$pair" ] || { echo "The domain/default pair of ($2, $3) does not exist" >&2; exit 1; }
  sed -n 2p "$pair" ;;
read-type) [ -f "$pair" ] || exit 1; echo "Type is $(sed -n 1p "$pair")" ;;
write) [ "$4" = -string ] || exit 9; printf 'string\n%s\n' "$5" > "$pair" ;;
delete) [ -f "$pair" ] || { echo "Domain ($2) not found." >&2; exit 1; }; rm "$pair" ;;
*) exit 9 ;;
esac
)sh";

class DefaultsDebugModeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Quotes, $(...) and spaces in the path reach no shell: the program is started by argument vector.
        m_folder = m_box.root() / "bin $(touch canary) 'q'";
        fs::create_directories(m_folder / "state");
        m_box.write(fs::relative(m_folder / "defaults", m_box.root()), kDefaultsStandIn);
        fs::permissions(m_folder / "defaults", fs::perms::owner_all);
        m_debugMode = defaultsDebugMode(m_folder / "defaults");
    }

    void store(int csxs, const std::string& type, const std::string& value) {
        m_box.write(
            fs::relative(m_folder / "state" / ("com.adobe.CSXS." + std::to_string(csxs) + ".PlayerDebugMode"),
                         m_box.root()),
            type + "\n" + value + "\n");
    }
    // Every line starts after a line break, so a search can anchor on one.
    std::string log() const {
        return fs::exists(m_folder / "state" / "log")
                   ? std::string("\n").append(readFile(m_folder / "state" / "log"))
                   : "";
    }
    std::string enabledVersions() const {
        std::string on;
        for (const DebugModeState& state : m_debugMode->states()) {
            on += state.enabled ? state.csxs + " " : "";
        }
        return on;
    }

    Sandbox m_box;
    fs::path m_folder;
    std::unique_ptr<PlayerDebugMode> m_debugMode;
};

TEST_F(DefaultsDebugModeTest, OnlyTheStringOneCountsAsOn) {
    store(9, "string", "1");
    store(10, "integer", "1");
    store(11, "string", "0");
    EXPECT_EQ(enabledVersions(), "9 ");
    EXPECT_NE(log().find("read-type|com.adobe.CSXS.10|PlayerDebugMode|\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_box.root() / "canary"));
}

TEST_F(DefaultsDebugModeTest, OnWritesTheStringAndOffDeletesOnlyWhatIsThere) {
    store(10, "integer", "1");
    m_debugMode->setAll(true);
    EXPECT_EQ(enabledVersions(), "4 5 6 7 8 9 10 11 12 ");
    for (int csxs = kFirstCsxsVersion; csxs <= kLastCsxsVersion; ++csxs) {
        EXPECT_NE(
            log().find("\nwrite|com.adobe.CSXS." + std::to_string(csxs) + "|PlayerDebugMode|-string|1|\n"),
            std::string::npos)
            << csxs;
    }

    fs::remove(m_folder / "state" / "com.adobe.CSXS.5.PlayerDebugMode");
    fs::remove(m_folder / "state" / "log");
    m_debugMode->setAll(false);
    EXPECT_EQ(enabledVersions(), "");
    EXPECT_EQ(log().find("delete|com.adobe.CSXS.5|"), std::string::npos);
    EXPECT_NE(log().find("delete|com.adobe.CSXS.12|PlayerDebugMode|\n"), std::string::npos);
    EXPECT_FALSE(fs::exists(m_box.root() / "canary"));
}

TEST(DefaultsDebugMode, AFailureOtherThanAMissingKeyIsReported) {
    Sandbox box;
    const fs::path program =
        box.write("bin/defaults", "#!/bin/sh\necho 'Could not read domain' >&2\nexit 1\n");
    fs::permissions(program, fs::perms::owner_all);
    try {
        (void)defaultsDebugMode(program)->isEnabled(11);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  program.string() + " failed for com.adobe.CSXS.11 (exit status 1): Could not read domain");
    }
}

TEST(PlayerDebugMode, ASandboxRootUsesThePropertyListsOfItsUser) {
    Sandbox box;
    const std::unique_ptr<PlayerDebugMode> debugMode = PlayerDebugMode::forFolders(box.folders());
    debugMode->setAll(true);
    EXPECT_NE(readFile(box.folders().userLibrary / "Preferences" / "com.adobe.CSXS.4.plist")
                  .find("<string>1</string>"),
              std::string::npos);
}

// A preferences folder that a link would lead out of the sandbox root, or nowhere.
struct UnsafePreferences {
    const char* name;
    void (*prepare)(const Sandbox& box, const fs::path& preferences, const fs::path& outside);
    const char* reason;
};

class PropertyListDebugModeUnsafeTest : public ::testing::TestWithParam<UnsafePreferences> {};

TEST_P(PropertyListDebugModeUnsafeTest, IsRefusedNamingTheFileAndNothingChanges) {
    Sandbox box;
    Sandbox elsewhere;
    const fs::path outside = elsewhere.write("csxs.plist", test::kCsxsPreferences);
    const fs::path preferences = box.folders().userLibrary / "Preferences";
    const fs::path first =
        box.write(fs::relative(preferences / "com.adobe.CSXS.4.plist", box.root()), test::kCsxsPreferences);
    GetParam().prepare(box, preferences, outside);
    const std::string quoted =
        std::string("'").append((preferences / "com.adobe.CSXS.9.plist").string()).append("'");

    for (const bool enabled : {true, false}) {
        try {
            PlayerDebugMode::forFolders(box.folders())->setAll(enabled);
            FAIL() << "accepted";
        } catch (const Failure& failure) {
            const std::string message = failure.what();
            EXPECT_NE(message.find(quoted), std::string::npos) << message;
            EXPECT_NE(message.find(GetParam().reason), std::string::npos) << message;
            EXPECT_NE(message.find("nothing was changed"), std::string::npos) << message;
        }
        EXPECT_EQ(readFile(first), test::kCsxsPreferences);
        EXPECT_EQ(readFile(outside), test::kCsxsPreferences);
        EXPECT_FALSE(fs::exists(preferences / "com.adobe.CSXS.5.plist"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, PropertyListDebugModeUnsafeTest,
    ::testing::Values(
        UnsafePreferences{"DanglingLink",
                          [](const Sandbox&, const fs::path& preferences, const fs::path&) {
                              fs::create_symlink("gone.plist", preferences / "com.adobe.CSXS.9.plist");
                          },
                          "which does not exist; remove the link or put that file back"},
        UnsafePreferences{"LinkOutOfTheRoot",
                          [](const Sandbox&, const fs::path& preferences, const fs::path& outside) {
                              fs::create_symlink(outside, preferences / "com.adobe.CSXS.9.plist");
                          },
                          "outside '"},
        UnsafePreferences{"LinkUpAndOut",
                          [](const Sandbox& box, const fs::path& preferences, const fs::path& outside) {
                              fs::create_symlink(fs::relative(outside, preferences),
                                                 preferences / "com.adobe.CSXS.9.plist");
                              (void)box;
                          },
                          "outside '"},
        UnsafePreferences{"LinkToALinkOut",
                          [](const Sandbox& box, const fs::path& preferences, const fs::path& outside) {
                              fs::create_symlink(outside, box.root() / "hop.plist");
                              fs::create_symlink(box.root() / "hop.plist",
                                                 preferences / "com.adobe.CSXS.9.plist");
                          },
                          "another link"}),
    [](const ::testing::TestParamInfo<UnsafePreferences>& info) { return std::string(info.param.name); });

TEST(PropertyListDebugMode, AFolderOnTheWayThatLinksOutIsRefused) {
    Sandbox box;
    Sandbox elsewhere;
    fs::create_directories(elsewhere.root() / "Preferences");
    fs::create_directories(box.folders().userLibrary);
    fs::create_symlink(elsewhere.root() / "Preferences", box.folders().userLibrary / "Preferences");
    try {
        PlayerDebugMode::forFolders(box.folders())->setAll(true);
        FAIL() << "accepted";
    } catch (const Failure& failure) {
        EXPECT_NE(std::string(failure.what()).find("a folder on the way to it is a link"), std::string::npos)
            << failure.what();
    }
    EXPECT_TRUE(fs::is_empty(elsewhere.root() / "Preferences"));
}

TEST(PropertyListDebugMode, ALinkThatStaysInsideTheRootIsWrittenThroughAndKept) {
    Sandbox box;
    const fs::path real = box.write("Users/Shared/csxs11.plist", test::kCsxsPreferences);
    const fs::path link = box.folders().userLibrary / "Preferences" / "com.adobe.CSXS.11.plist";
    fs::create_directories(link.parent_path());
    fs::create_symlink(fs::relative(real, link.parent_path()), link);

    PlayerDebugMode::forFolders(box.folders())->setAll(true);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), test::kCsxsPreferencesOn);
}

}  // namespace
}  // namespace plugwell
