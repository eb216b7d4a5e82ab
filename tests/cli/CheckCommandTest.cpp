#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <regex>

#include "CheckFixture.h"
#include "CliRun.h"
#include "Sandbox.h"
#include "SigningKit.h"
#include "ZipWriter.h"
#include "platform/TemporaryFolder.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CheckCommandTest;
using test::manifestXml;
using test::packFolder;
using test::plainPackage;
using test::runCli;
using test::Sandbox;
using test::ZipWriter;

using Hosts = std::vector<std::pair<std::string, std::string>>;

struct ChangeCase {
    const char* label;
    const char* installed;  // version installed under the bundle id, or nullptr
    const char* version;
    const char* code;
    const char* range;
    const char* change;
    const char* verdict;
    const char* warning;         // a warning code that must be present, or ""
    const char* compatibleHost;  // the code of the fitting host, or "" for none
};

// GoogleTest finds the printer by this name.
void PrintTo(const ChangeCase& c, std::ostream* os) {  // NOLINT(readability-identifier-naming)
    *os << c.label;
}

class CheckChangeTest : public CheckCommandTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(CheckChangeTest, NamesTheChangeTheFittingHostsAndTheVerdict) {
    const ChangeCase& c = GetParam();
    if (c.installed) {
        m_box.addExtension("tone-folder",
                           manifestXml("com.example.tone", "Tone", c.installed, {{"PHXS", "[1,99]"}}));
    }
    const fs::path package = m_packages.path() / "Tone.zxp";
    plainPackage(manifestXml("com.example.tone", "Tone", c.version, {{c.code, c.range}})).write(package);
    const std::vector<fs::path> before = tree();

    const test::CliRun run = check(package);
    ASSERT_EQ(run.status, test::verdictStatus(c.verdict)) << run.err;
    const std::string& out = run.out;
    EXPECT_NE(out.find("\"ok\": true"), std::string::npos);
    EXPECT_NE(out.find("\"change\": \"" + std::string(c.change) + "\""), std::string::npos) << out;
    EXPECT_NE(out.find("\"verdict\": \"" + std::string(c.verdict) + "\"}"), std::string::npos) << out;
    if (*c.warning) {
        EXPECT_NE(out.find("{\"code\": \"" + std::string(c.warning) + "\""), std::string::npos) << out;
    }
    if (*c.compatibleHost) {
        EXPECT_NE(out.find("\"compatibleHosts\": [{\"code\": \"" + std::string(c.compatibleHost) + "\""),
                  std::string::npos)
            << out;
    } else {
        EXPECT_NE(out.find("\"compatibleHosts\": []"), std::string::npos) << out;
    }
    if (c.installed) {
        EXPECT_NE(
            out.find("\"installed\": {\"version\": \"" + std::string(c.installed) + "\", \"path\": \"" +
                     (m_box.extensionsFolder() / "tone-folder").string() + "\", \"scope\": \"system\"}"),
            std::string::npos)
            << out;
    } else {
        EXPECT_NE(out.find("\"installed\": null"), std::string::npos) << out;
    }
    EXPECT_EQ(tree(), before);  // nothing written under the root
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CheckChangeTest,
    ::testing::Values(
        ChangeCase{"New", nullptr, "1.0", "PHXS", "[22.0,99.9]", "new", "install", "unsigned", "PHXS"},
        ChangeCase{"Upgrade", "1.9", "1.10", "PHXS", "[22.0,99.9]", "upgrade", "install", "", "PHXS"},
        ChangeCase{"Reinstall", "2.0", "2.0.0", "PHXS", "[22.0,99.9]", "reinstall", "install", "reinstall",
                   "PHXS"},
        ChangeCase{"Downgrade", "2.1", "2.0.9", "PHXS", "[22.0,99.9]", "downgrade", "ask", "downgrade",
                   "PHXS"},
        ChangeCase{"HostNotInstalled", nullptr, "1.0", "AEFT", "[1.0,99.9]", "new", "ask",
                   "no-compatible-host", ""},
        ChangeCase{"HostTooOld", nullptr, "1.0", "PHXS", "[26.0,99.9]", "new", "ask", "no-compatible-host",
                   ""},
        ChangeCase{"HostTooNew", nullptr, "1.0", "PHXS", "[20.0,24.9]", "new", "ask", "no-compatible-host",
                   ""},
        ChangeCase{"BareMinimumThatFits", nullptr, "1.0", "PHXS", "25.0", "new", "install", "", "PHXS"},
        ChangeCase{"OtherPhotoshopCodeAnyCase", nullptr, "1.0", "phsp", "[22.0,99.9]", "new", "install", "",
                   "PHXS"},
        ChangeCase{"HalfOpenRange", nullptr, "1.0", "ILST", "[28.0,28.1)", "new", "install", "", "ILST"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CheckCommandTest, InstallPutsTheQuestionOfAnAskVerdictOnceAndYesAnswersIt) {
    const fs::path package = m_packages.path() / "Motion.zxp";
    plainPackage(manifestXml("com.example.motion", "Motion", "1.0", {{"AEFT", "[1.0,99.9]"}})).write(package);
    const std::vector<std::string> install = {"--root", m_box.root().string(), "install", package.string()};

    const test::CliRun declined = runCli(install, "n\n");
    EXPECT_EQ(declined.status, 3);
    EXPECT_NE(declined.out.find("Verdict: ask\n\nNo installed host application fits Motion 1.0: it is for "),
              std::string::npos)
        << declined.out;
    const std::string question = "Install anyway? [y/N] ";
    EXPECT_NE(declined.out.find(question), std::string::npos) << declined.out;
    EXPECT_EQ(declined.out.find(question), declined.out.rfind(question)) << declined.out;
    EXPECT_EQ(declined.err, "plugwell-cli: nothing was installed.\n");
    EXPECT_FALSE(fs::exists(m_box.extensionsFolder() / "Motion"));

    // --yes alone does not answer it: the option for it is named and nothing is installed.
    std::vector<std::string> withYes = install;
    withYes.push_back("--yes");
    const test::CliRun unanswered = runCli(withYes);
    EXPECT_EQ(unanswered.status, 4);
    EXPECT_NE(unanswered.err.find("add --allow-no-host to install anyway"), std::string::npos)
        << unanswered.err;
    EXPECT_FALSE(fs::exists(m_box.extensionsFolder() / "Motion"));

    withYes.push_back("--allow-no-host");
    const test::CliRun accepted = runCli(withYes);
    EXPECT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(accepted.out.find('?'), std::string::npos) << "--yes asks nothing: " << accepted.out;
    EXPECT_TRUE(fs::exists(m_box.extensionsFolder() / "Motion" / "index.html"));
}

TEST_F(CheckCommandTest, NoFittingHostNamesTheHostsTheExtensionIsFor) {
    const fs::path package = m_packages.path() / "Cut.zxp";
    plainPackage(manifestXml("com.example.cut", "Cut", "1.0", {{"PPRO", "[22.0,99.9]"}, {"AEFT", "23"}}))
        .write(package);
    const test::CliRun run = check(package);
    EXPECT_NE(run.out.find("No installed host application fits Cut 1.0: it is for Premiere Pro 22.0 to 99.9, "
                           "After Effects 23 or later."),
              std::string::npos)
        << run.out;
    EXPECT_NE(
        run.out.find("\"hosts\": [{\"code\": \"PPRO\", \"minVersion\": \"22.0\", \"maxVersion\": \"99.9\"}, "
                     "{\"code\": \"AEFT\", \"minVersion\": \"23\", \"maxVersion\": \"\"}]"),
        std::string::npos)
        << run.out;
}

TEST_F(CheckCommandTest, UserLooksAtTheUsersOwnExtensionsFolder) {
    m_box.addExtension("tone", manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[1,99]"}}));
    const fs::path userFolder = m_box.folders().userAppData / "Adobe" / "CEP" / "extensions";
    const fs::path package = m_packages.path() / "Tone.zxp";
    plainPackage(manifestXml("com.example.tone", "Tone", "2.0", {{"PHXS", "[1,99]"}})).write(package);

    const test::CliRun system = check(package);
    EXPECT_NE(system.out.find("\"change\": \"upgrade\""), std::string::npos) << system.out;

    const test::CliRun fresh =
        runCli({"--root", m_box.root().string(), "check", package.string(), "--user", "--json"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    EXPECT_NE(fresh.out.find("\"installed\": null, \"change\": \"new\""), std::string::npos) << fresh.out;

    test::writeFile(userFolder / "mine" / "CSXS" / "manifest.xml",
                    manifestXml("com.example.tone", "Tone", "3.0", {{"PHXS", "[1,99]"}}));
    const test::CliRun user =
        runCli({"--root", m_box.root().string(), "check", package.string(), "--user", "--json"});
    EXPECT_NE(
        user.out.find("\"installed\": {\"version\": \"3.0\", \"path\": \"" + (userFolder / "mine").string() +
                      "\", \"scope\": \"user\"}, \"change\": \"downgrade\""),
        std::string::npos)
        << user.out;
}

TEST_F(CheckCommandTest, AVendorBundleIdIsAskedAbout) {
    const fs::path package = m_packages.path() / "Start.zxp";
    plainPackage(manifestXml("com.adobe.start", "Start", "1.0", {{"PHXS", "[1,99]"}})).write(package);
    const test::CliRun run = check(package);
    EXPECT_NE(run.out.find("{\"code\": \"vendor-id\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"verdict\": \"ask\""), std::string::npos) << run.out;
}

TEST_F(CheckCommandTest, PackagesTheInstallRefusesAreRefusedWithTheReason) {
    struct Case {
        const char* name;
        ZipWriter zip;
        const char* reason;
    };
    ZipWriter notAnExtension;
    notAnExtension.addDeflated("readme.txt", "just a file");
    ZipWriter brokenManifest;
    brokenManifest.addDeflated("CSXS/manifest.xml", "<ExtensionManifest ExtensionBundleId=");
    for (const Case& c : {Case{"NotAnExtension.zxp", notAnExtension, "is not a CEP extension"},
                          Case{"Broken.zxp", brokenManifest, "CSXS/manifest.xml"}}) {
        const fs::path package = m_packages.path() / c.name;
        c.zip.write(package);
        const test::CliRun run = check(package);
        EXPECT_EQ(run.status, 5) << c.name << run.err;
        EXPECT_NE(run.out.find("\"ok\": true"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"verdict\": \"refuse\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("{\"code\": \"refused\", \"message\": \"" + std::string(c.name)),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
    }
}

TEST_F(CheckCommandTest, AnUnreadablePackageFailsWithTheReadersError) {
    const fs::path package = m_packages.path() / "Damaged.zxp";
    plainPackage(manifestXml("com.example.x", "X", "1", {})).trailing("junk").write(package);
    const test::CliRun run = check(package);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\"ok\": false"), std::string::npos) << run.out;
    EXPECT_TRUE(std::regex_search(run.out,
                                  std::regex("\"error\": \\{\"code\": -20[0-5], \"message\": \"[^\"]+\"\\}")))
        << run.out;
    EXPECT_EQ(run.err.rfind("plugwell-cli: ", 0), 0u);

    const test::CliRun missing = check(m_packages.path() / "absent.zxp");
    EXPECT_EQ(missing.status, 1);
}

TEST_F(CheckCommandTest, ADescriptorPackageListsItsNestedExtensionPlacementsAndSkippedEntries) {
    m_box.write("Applications/Adobe Photoshop 2024/Presets/Actions/.keep", "");
    const fs::path suite = m_packages.path() / "suite";
    plainPackage(manifestXml("com.example.tonesuite", "Tone Suite", "3.0.0", {{"PHSP", "[20.0,99.9]"}}))
        .write(m_packages.path() / "TonePanel.zxp");
    fs::create_directories(suite / "Actions");
    fs::copy_file(m_packages.path() / "TonePanel.zxp", suite / "TonePanel.zxp");
    test::writeFile(suite / "Actions" / "Tone.atn", "actions");
    test::writeFile(suite / "ToneSuite.mxi", R"(<?xml version="1.0" encoding="UTF-8"?>
<macromedia-extension id="com.example.tonesuite" name="Tone Suite" version="3.0.0">
  <author name="Example Imaging"/>
  <files>
    <file source="TonePanel.zxp" destination="" file-type="CSXS" products=""/>
    <file source="Actions/Tone.atn" destination="$actions" file-type="ordinary" products="Photoshop"/>
    <file source="Actions/Tone.atn" destination="$actions" file-type="ordinary" products="InDesign"/>
  </files>
</macromedia-extension>)");
    const fs::path package = m_packages.path() / "ToneSuite.zxp";
    packFolder(suite).write(package);

    const test::CliRun run = check(package);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("\"bundleId\": \"com.example.tonesuite\""), std::string::npos) << run.out;
    EXPECT_NE(
        run.out.find("\"placements\": [\n  {\"source\": \"Actions/Tone.atn\", \"destination\": \"" +
                     (m_box.root() / "Applications/Adobe Photoshop 2024/Presets/Actions/Tone.atn").string() +
                     "\"}\n ]"),
        std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("\"skipped\": [\n  {\"source\": \"Actions/Tone.atn\""), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("{\"code\": \"skipped-entries\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\"compatibleHosts\": [{\"code\": \"PHXS\""), std::string::npos) << run.out;
}

TEST_F(CheckCommandTest, ADescriptorThatPlacesNothingIsRefusedAndEachSkipIsListedOnce) {
    // Both installed hosts meet the unknown token; the entry is still one skipped entry.
    const fs::path suite = m_packages.path() / "flashonly";
    test::writeFile(suite / "Tools" / "tool.jsfl", "// tool");
    test::writeFile(suite / "FlashOnly.mxi", R"(<?xml version="1.0" encoding="UTF-8"?>
<macromedia-extension id="org.example.flashonly" name="Flash Only" version="1.0">
  <author name="Example"/>
  <files>
    <file source="Tools/tool.jsfl" destination="$flash/Tools" file-type="ordinary" products=""/>
  </files>
</macromedia-extension>)");
    const fs::path package = m_packages.path() / "FlashOnly.zxp";
    packFolder(suite).write(package);
    const std::vector<fs::path> before = tree();

    const test::CliRun run = check(package);
    ASSERT_EQ(run.status, 5) << run.err;
    EXPECT_NE(run.out.find("\"verdict\": \"refuse\""), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("installs nothing on this machine"), std::string::npos) << run.out;
    const std::string skipped = "{\"source\": \"Tools/tool.jsfl\"";
    const std::size_t first = run.out.find(skipped);
    ASSERT_NE(first, std::string::npos) << run.out;
    EXPECT_EQ(run.out.find(skipped, first + 1), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 descriptor entry was skipped"), std::string::npos) << run.out;

    // The install agrees with the check and leaves the machine as it was.
    const test::CliRun install =
        runCli({"--root", m_box.root().string(), "install", package.string(), "--yes"});
    EXPECT_EQ(install.status, 5) << install.out;
    EXPECT_EQ(tree(), before);
}

TEST_F(CheckCommandTest, TheTextFormIsAShortSummaryWithoutControlCharacters) {
    const fs::path package = m_packages.path() / "Esc.zxp";
    plainPackage(manifestXml("com.example.esc", "Esc\x1b[2Jape\xc2\x9b", "1.0", {{"PHXS", "25.0"}}))
        .write(package);
    const test::CliRun run = check(package, false);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find("\xc2\x9b"), std::string::npos);
    EXPECT_NE(run.out.find("Esc\\x1b[2Jape\\u009b"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("new, into " + (m_box.extensionsFolder() / "Esc").string()), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("fits Adobe Photoshop 2024 25.0.1"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("signature: unsigned"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Verdict: install\n"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace plugwell
