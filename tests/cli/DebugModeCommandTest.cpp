/*
 * Drives the debug-mode command against a sandboxed root and checks what it prints and what it
 * leaves in the per-version preference files under the user library's Preferences folder. The
 * helpers build the expected text and JSON reports for CSXS versions 4 through 12. They also take
 * byte snapshots of the preferences folder, so a failing run can be shown to have changed nothing.
 * The tests cover switching every version on and off, creating a missing folder, refusing unusable
 * files, a file that cannot be replaced, a link out of the root and bad arguments.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "CliRun.h"
#include "PreferencesFixture.h"
#include "Sandbox.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::kCsxsPreferences;
using test::kCsxsPreferencesOn;
using test::readFile;
using test::runCli;
using test::Sandbox;

// For csxs 11 this ends in Preferences/com.adobe.CSXS.11.plist under the sandbox's user library.
fs::path preferences(const Sandbox& box, int csxs) {
    return box.folders().userLibrary / "Preferences" / ("com.adobe.CSXS." + std::to_string(csxs) + ".plist");
}

// Builds one line per version from 4 to 12, padded so the state column lines up: three spaces
// after a one-digit version, two after a two-digit one. A version reads on when `on` holds it as a
// space-bounded number, so a whole number is matched. For example, statusText(" 12 ") gives off
// for 4 to 11 and "CSXS 12  on" last.
std::string statusText(const std::string& on) {
    std::string text;
    for (int csxs = 4; csxs <= 12; ++csxs) {
        const std::string version = std::to_string(csxs);
        text += "CSXS " + version + (version.size() == 1 ? "   " : "  ") +
                (on.find(" " + version + " ") != std::string::npos ? "on" : "off") + "\n";
    }
    return text;
}

// Every version gets the same enabled value; the separator is left out only before the version 4
// entry.
std::string statusJson(bool enabled) {
    std::string json = "{\"schemaVersion\": 1, \"versions\": [";
    for (int csxs = 4; csxs <= 12; ++csxs) {
        json += std::string(csxs == 4 ? "" : ", ") + "{\"csxs\": \"" + std::to_string(csxs) +
                "\", \"enabled\": " + (enabled ? "true" : "false") + "}";
    }
    return json + "]}\n";
}

// Every file under the preferences folder with its bytes.
std::map<fs::path, std::string> snapshot(const Sandbox& box) {
    std::map<fs::path, std::string> files;
    const fs::path folder = box.folders().userLibrary / "Preferences";
    // A missing folder gives an empty map, so a run that must create nothing compares equal to an
    // untouched sandbox.
    if (fs::exists(folder)) {
        // Only direct entries are read, which is where preferences() puts every file.
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            files[entry.path()] = readFile(entry.path());
        }
    }
    return files;
}

// Three files hold the key in different forms: version 11 is the shared fixture, 9 an integer 1
// and 12 a string 1. The first status shows that only the string form counts as on. On must then
// match the fixture's on variant exactly. Off must restore the fixture byte for byte and drop the
// key from a file that held nothing else.
TEST(DebugModeCommand, SwitchesEveryVersionAndKeepsTheOtherKeys) {
    Sandbox box;
    // Sandbox::write takes a path relative to the root, hence fs::relative on the absolute
    // preference path.
    box.write(fs::relative(preferences(box, 11), box.root()), kCsxsPreferences);
    box.write(fs::relative(preferences(box, 9), box.root()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>PlayerDebugMode</key>\n\t<integer>1</integer>\n</dict>\n</plist>\n");
    box.write(fs::relative(preferences(box, 12), box.root()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
              "\t<key>PlayerDebugMode</key>\n\t<string>1</string>\n</dict>\n</plist>\n");
    const std::string root = box.root().string();

    // Options come before or after the subcommand in the runs below, so both orders are accepted.
    const test::CliRun status = runCli({"--root", root, "debug-mode"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, statusText(" 12 "));  // an integer 1 is not what hosts look for

    const test::CliRun on = runCli({"debug-mode", "on", "--json", "--root", root});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, statusJson(true));
    EXPECT_EQ(readFile(preferences(box, 11)), kCsxsPreferencesOn);
    // A fresh status read in JSON confirms that on was written to disk for every version, not just
    // reported.
    EXPECT_EQ(runCli({"--root", root, "debug-mode", "--json"}).out, statusJson(true));

    const test::CliRun off = runCli({"--root", root, "debug-mode", "off"});
    EXPECT_EQ(off.status, 0) << off.err;
    EXPECT_EQ(off.out, statusText(""));
    EXPECT_EQ(readFile(preferences(box, 11)), kCsxsPreferences);
    EXPECT_EQ(readFile(preferences(box, 9)).find("PlayerDebugMode"), std::string::npos);
    EXPECT_EQ(runCli({"--root", root, "debug-mode", "--json"}).out, statusJson(false));
}

// On with no user library at all must create the folder and write one file per version, nine in
// all.
TEST(DebugModeCommand, OnCreatesTheMissingPreferencesFolder) {
    Sandbox box;
    ASSERT_FALSE(fs::exists(box.folders().userLibrary));
    const test::CliRun on = runCli({"--root", box.root().string(), "debug-mode", "on"});
    EXPECT_EQ(on.status, 0) << on.err;
    EXPECT_EQ(on.out, statusText(" 4 5 6 7 8 9 10 11 12 "));
    EXPECT_EQ(snapshot(box).size(), 9u);

    // Off on a machine that never had the switch writes nothing.
    Sandbox fresh;
    EXPECT_EQ(runCli({"--root", fresh.root().string(), "debug-mode", "off"}).status, 0);
    // Off finding no files writes nothing, not even the user library folder.
    EXPECT_FALSE(fs::exists(fresh.folders().userLibrary));
}

// One unusable preference file: name labels the test case, and content is written as the version 9
// file.
struct BrokenFile {
    const char* name;
    std::string content;
};

class DebugModeBrokenFileTest : public ::testing::TestWithParam<BrokenFile> {};

// Version 4 is readable and version 9 is not. On, off and plain status must each exit 1, print
// nothing to standard output, start the error with the version 9 path and leave both files exactly
// as before.
TEST_P(DebugModeBrokenFileTest, IsReportedAndNothingIsReplaced) {
    Sandbox box;
    box.write(fs::relative(preferences(box, 4), box.root()), kCsxsPreferences);
    box.write(fs::relative(preferences(box, 9), box.root()), GetParam().content);
    const std::map<fs::path, std::string> before = snapshot(box);

    // The empty string stands for the plain status form, with no action appended.
    for (const char* action : {"on", "off", ""}) {
        std::vector<std::string> arguments{"--root", box.root().string(), "debug-mode"};
        if (*action != '\0') {
            arguments.emplace_back(action);
        }
        const test::CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 1) << action;
        EXPECT_EQ(run.out, "") << action;
        // rfind from position 0 returns 0 only when err begins with the text, so this is a prefix
        // check.
        EXPECT_EQ(
            run.err.rfind(
                "plugwell-cli: cannot use the preferences file '" + preferences(box, 9).string() + "'", 0),
            0u)
            << run.err;
        EXPECT_EQ(snapshot(box), before) << action;
    }
}

// The explicit lengths keep the embedded NUL bytes, which a plain C string would cut short. The
// last lambda turns each case's name into its test label.
INSTANTIATE_TEST_SUITE_P(
    Files, DebugModeBrokenFileTest,
    ::testing::Values(BrokenFile{"Binary", std::string("bplist00\xd1\x01\x02_\x10\x0fPlayerDebugMode"
                                                       "\x51\x31\0\0\0\0\0\0\0\x01\x01",
                                                       38)},
                      BrokenFile{"NotXml", "PlayerDebugMode = 1\n"},
                      BrokenFile{"Truncated", kCsxsPreferences.substr(0, 300)},
                      // Read by a lenient parser, but not well-formed: writing them back kept junk.
                      BrokenFile{"NulAfterTheList", kCsxsPreferences + std::string("\0junk>more\n", 11)},
                      BrokenFile{
                          "DeclarationEndingInSlash",
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"/>\n<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>a?>b</key>\n\t<string>x</string>\n</dict>\n</plist>\n"}),
    [](const ::testing::TestParamInfo<BrokenFile>& info) { return std::string(info.param.name); });

// Marks a file immutable (so that renaming it fails with "Operation not permitted") for as long
// as it lives; chattr works only for root on a file system that supports the flag.
class Immutable {
public:
    explicit Immutable(fs::path file) : m_file(std::move(file)) {
        // The path is passed in single quotes and stderr is dropped; a nonzero exit leaves m_set
        // false so the test can skip.
        m_set = std::system(("chattr +i '" + m_file.string() + "' 2>/dev/null").c_str()) == 0;
    }
    // Clears the flag only when it was set, so the file can be removed again once the test ends.
    ~Immutable() {
        if (m_set) {
            (void)std::system(("chattr -i '" + m_file.string() + "'").c_str());
        }
    }
    // A copy would run the clearing command a second time from its own destructor.
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;
    bool isSet() const { return m_set; }

private:
    fs::path m_file;
    bool m_set = false;
};

// All nine versions hold the fixture, and version 9 is locked. On must fail with status 1 and the
// full message, and no version, including those around 9, may change.
TEST(DebugModeCommand, AVersionThatCannotBeReplacedLeavesEveryVersionAsItWas) {
    Sandbox box;
    for (int csxs = 4; csxs <= 12; ++csxs) {
        box.write(fs::relative(preferences(box, csxs), box.root()), kCsxsPreferences);
    }
    const std::map<fs::path, std::string> before = snapshot(box);
    const Immutable locked(preferences(box, 9));
    // Without root or a file system that keeps the flag, chattr fails, and the test skips rather
    // than reports a failure.
    if (!locked.isSet()) {
        GTEST_SKIP() << "cannot make a file immutable here";
    }

    const test::CliRun on = runCli({"--root", box.root().string(), "debug-mode", "on"});
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.out, "");
    EXPECT_EQ(on.err, "plugwell-cli: cannot replace the preferences file '" + preferences(box, 9).string() +
                          "' (Operation not permitted); check that you may change it and its folder; nothing "
                          "was changed\n");
    EXPECT_EQ(snapshot(box), before);
    // The fixture's versions still read as off, so the status confirms nothing was switched.
    EXPECT_EQ(runCli({"--root", box.root().string(), "debug-mode"}).out, statusText(""));
}

// Version 9 is a symlink to a file in a second sandbox. On must refuse it, naming the target and
// the root, and leave the target untouched.
TEST(DebugModeCommand, ALinkOutOfTheRootIsRefusedInPlainWords) {
    Sandbox box;
    Sandbox elsewhere;
    const fs::path outside = elsewhere.write("csxs.plist", kCsxsPreferences);
    fs::create_directories(preferences(box, 9).parent_path());
    fs::create_symlink(outside, preferences(box, 9));

    const test::CliRun on = runCli({"--root", box.root().string(), "debug-mode", "on"});
    EXPECT_EQ(on.status, 1);
    EXPECT_EQ(on.err, "plugwell-cli: cannot use the preferences file '" + preferences(box, 9).string() +
                          "': it is a link to '" + outside.string() + "', outside '" + box.root().string() +
                          "'; replace the link with a copy of the file it points to; nothing was changed\n");
    EXPECT_EQ(readFile(outside), kCsxsPreferences);
    // The link is the only entry, so no other version was written before the refusal.
    EXPECT_EQ(snapshot(box).size(), 1u);
}

// An unknown operand, two operands and an unknown option each give usage status 2, with a message
// starting with the program name. None may create the user library, and --help must show the usage
// line.
TEST(DebugModeCommand, RefusesOtherOperandsAndOptions) {
    Sandbox box;
    for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
             {"debug-mode", "yes"}, {"debug-mode", "on", "off"}, {"debug-mode", "--yes"}}) {
        std::vector<std::string> withRoot{"--root", box.root().string()};
        withRoot.insert(withRoot.end(), arguments.begin(), arguments.end());
        const test::CliRun run = runCli(withRoot);
        EXPECT_EQ(run.status, 2) << arguments.back();
        EXPECT_EQ(run.err.rfind("plugwell-cli: ", 0), 0u);
    }
    EXPECT_FALSE(fs::exists(box.folders().userLibrary));
    EXPECT_NE(runCli({"--help"}).out.find("plugwell-cli [--root DIR] debug-mode [on|off] [--json]"),
              std::string::npos);
}

}  // namespace
}  // namespace plugwell
