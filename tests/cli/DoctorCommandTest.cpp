/*
 * Checks the doctor command, and its agreement with list and check, on a sandbox machine built by
 * the CheckCommandTest fixture. The DoctorTest constructor adds an After Effects host and a set of
 * extension folders that each fail to load for one reason. It also installs one bundle id in both
 * scopes. Tests pick one extension's object out of doctor's JSON through objectOf and look for its
 * reason code. Further tests cover debug mode, the CEP log, check on packages, and signature and
 * file access faults, some run under an unprivileged account.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CheckFixture.h"
#include "CliRun.h"
#include "Sandbox.h"
#include "SigningKit.h"
#include "Unprivileged.h"

namespace plugwell::test {
namespace {

namespace fs = std::filesystem;

// Inserts a CSXS RequiredRuntime entry just before the closing ExecutionEnvironment tag. The
// manifest must contain that exact indented tag, or find returns npos and insert throws
// out_of_range.
std::string withRuntime(std::string manifest, const std::string& csxs) {
    const std::string at = "  </ExecutionEnvironment>";
    manifest.insert(manifest.find(at), "    <RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"" +
                                           csxs + "\"/></RequiredRuntimeList>\n");
    return manifest;
}

// The object of one extension (or folder) in doctor's JSON, found by its path's last part.
std::string objectOf(const std::string& json, const std::string& folder) {
    // Matches the path ending in /folder and its closing quote. From there it backs up to the
    // enclosing object's start and stops at the next newline, so it relies on one object per line.
    const std::size_t at = json.find("/" + folder + "\"");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = json.rfind("{\"bundleId\"", at);
    const std::size_t end = json.find("\n", at);
    return json.substr(start, end - start);
}

// A machine with Photoshop 2024 (25.0, CEP 11) and After Effects 2023 (23.0, CEP 11), debug mode
// off, and an extension folder broken in exactly one way for each reason a sandbox can produce.
class DoctorTest : public CheckCommandTest {
protected:
    // Each folder below fails in one way: a CEP 12 runtime, a version range that stops below the
    // host, a host code not on this machine, an unknown host code, a # in the folder name, and an
    // extension nested one folder deeper.
    DoctorTest() {
        m_box.addHost("ae.xml", "AEFT", "Adobe After Effects 2023", "23.0", "AfterEffects-2023-mac");
        for (const auto& [folder, manifest] : std::vector<std::pair<std::string, std::string>>{
                 {"cep12",
                  withRuntime(manifestXml("com.example.cep12", "Tone Curves", "2.1.0", {{"PHXS", "22.0"}}),
                              "12.0")},
                 {"range", manifestXml("com.example.range", "Range", "1.0", {{"PHXS", "[20.0,24.0)"}})},
                 {"nohost", manifestXml("com.example.nohost", "NoHost", "1.0", {{"IDSN", "18.0"}})},
                 {"typo", manifestXml("com.example.typo", "Typo", "1.0", {{"AEFX", "20.0"}})},
                 {"hash#1", manifestXml("com.example.hash", "Hash", "1.0", {{"PHXS", "22.0"}})},
                 {"Outer/Inner", manifestXml("com.example.nested", "Nested", "1.0", {{"PHXS", "22.0"}})},
             }) {
            m_box.addExtension(folder, manifest);
        }
        // A folder with only a text file and no manifest, reported as not an extension.
        m_box.write("Library/Application Support/Adobe/CEP/extensions/empty/readme.txt", "no manifest");
        // One bundle id in both scopes: the user's higher version shadows the system's copy.
        m_box.addExtension("twin", manifestXml("com.example.twin", "Twin", "1.0", {{"PHXS", "22.0"}}));
        // The same bundle id at 1.1 in user scope, which the twin case expects to shadow the 1.0
        // system copy.
        m_box.addExtension("twin", manifestXml("com.example.twin", "Twin", "1.1", {{"PHXS", "22.0"}}),
                           ExtensionScope::User);
    }

    // Runs doctor on the sandbox root with any extra operands and options appended after the
    // subcommand.
    CliRun doctor(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments = {"--root", m_box.root().string(), "doctor"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runCli(arguments);
    }
};

// Doctor exits 1 when any extension fails to load. Each listed folder's object must carry its own
// reason code and loads false.
TEST_F(DoctorTest, EachBrokenExtensionIsToldWithItsOwnReason) {
    const CliRun run = doctor({"--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.rfind("{\"schemaVersion\": 1, \"extensions\": [", 0), 0u) << run.out;
    EXPECT_NE(run.out.find("\"debugMode\": {\"versions\": [{\"csxs\": \"4\", \"enabled\": false}"),
              std::string::npos);
    const std::pair<const char*, const char*> cases[] = {
        {"cep12", "cep-version"},      {"range", "host-version"},  {"nohost", "no-host"},
        {"typo", "unknown-host-code"}, {"hash#1", "hash-in-path"}, {"Outer", "nested-folder"},
        {"empty", "not-an-extension"}, {"twin", "shadowed"},
    };
    // Outer is looked up by the outer folder's name, since that is the path given for the nested
    // case.
    for (const auto& [folder, code] : cases) {
        const std::string object = objectOf(run.out, folder);
        ASSERT_FALSE(object.empty()) << folder << "\n" << run.out;
        EXPECT_NE(object.find("\"code\": \"" + std::string(code) + "\""), std::string::npos) << object;
        EXPECT_NE(object.find("\"loads\": false"), std::string::npos) << object;
    }
    // Every extension here is unsigned with debug mode off; the CEP 12 panel says so too.
    EXPECT_NE(objectOf(run.out, "cep12").find("Update Photoshop to 25.12 or later"), std::string::npos);
}

// With debug mode on, an unsigned extension for both hosts loads, and doctor exits 0 when given
// its bundle id. The cep12 folder alone, limited to Photoshop, still exits 1 with the CEP version
// message.
TEST_F(DoctorTest, DebugModeOnLetsTheUnsignedLoadAndTheExitStatusSaysSo) {
    ASSERT_EQ(runCli({"--root", m_box.root().string(), "debug-mode", "on"}).status, 0);
    m_box.addExtension("fine",
                       manifestXml("com.example.fine", "Fine", "1.0", {{"PHXS", "22.0"}, {"AEFT", "18.0"}}));
    const CliRun fine = doctor({"com.example.fine"});
    EXPECT_EQ(fine.status, 0) << fine.out << fine.err;
    EXPECT_NE(
        fine.out.find(
            "Fine 1.0 [system]: loads in Adobe After Effects 2023 (23.0), Adobe Photoshop 2024 (25.0.1)."),
        std::string::npos)
        << fine.out;
    const CliRun broken = doctor({"cep12", "--host", "PHXS"});
    EXPECT_EQ(broken.status, 1);
    EXPECT_NE(broken.out.find("Tone Curves 2.1.0 needs CEP 12; Adobe Photoshop 2024 (25.0.1) runs CEP 11."),
              std::string::npos)
        << broken.out;
}

// Over 200 KiB of filler precede the two lines, so the log is large and the line that matters is
// at its end. The escape byte in it must appear as the literal text \x1b, and no raw escape byte
// may reach the output.
TEST_F(DoctorTest, TheCepLogIsReadFromItsTailOnlyAndShownSafely) {
    std::string log(200 * 1024, 'x');
    log += "\nold line com.example.cep12\n";
    log += "\x1b[31mcom.example.cep12 failed to load\n";
    m_box.write("Users/" + m_box.folders().home.filename().string() + "/Library/Logs/CSXS/CEP11-PHXS.log",
                log);
    const CliRun run = doctor({"cep12"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.out.find("\\x1b[31mcom.example.cep12 failed to load"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
}

// The hosts array doctor gives for cep12 must appear in list's output exactly where list's loads
// array begins.
TEST_F(DoctorTest, DoctorListAndCheckGiveTheSameVerdict) {
    const CliRun doctored = doctor({"--json"});
    const CliRun listed = runCli({"--root", m_box.root().string(), "list", "--json"});
    const std::string object = objectOf(doctored.out, "cep12");
    // "hosts": [ and "loads": [ are each ten characters, so the offset 9 lands on the opening
    // bracket in both strings. Dropping the last character of hosts trims the end of the object's
    // line.
    const std::string hosts = object.substr(object.find("\"hosts\": [") + 9);
    const std::size_t inList = listed.out.find("\"loads\": [{\"code\": \"PHXS\"");
    ASSERT_NE(inList, std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find(hosts.substr(0, hosts.size() - 1)), inList + 9) << hosts << "\n" << listed.out;

    // The same panel as a package: check judges it as it would be installed.
    const std::filesystem::path package = m_packages.path() / "tone.zxp";
    // The same CEP 12 manifest under its own bundle id, packed as a plain package.
    plainPackage(
        withRuntime(manifestXml("com.example.cep12b", "Tone Curves", "2.1.0", {{"PHXS", "22.0"}}), "12.0"))
        .write(package);
    const CliRun checked = check(package);
    EXPECT_NE(checked.out.find(
                  "\"loads\": [{\"code\": \"PHXS\", \"name\": \"Adobe Photoshop 2024\", \"version\": "
                  "\"25.0.1\", \"cep\": \"11\", \"loads\": false, \"reasons\": [{\"code\": \"cep-version\""),
              std::string::npos)
        << checked.out;
    // The text form of the same check must give the same verdict in words.
    const CliRun text = check(package, false);
    EXPECT_NE(text.out.find("will not load in Adobe Photoshop 2024 (25.0.1): Tone Curves 2.1.0 needs CEP 12"),
              std::string::npos)
        << text.out;
}

// The user's Twin 1.1 wins over any system copy of a lower version, so check says a system install
// of 1.0 would not load, and why.
TEST_F(DoctorTest, CheckSaysASystemCopyWouldBeShadowedByTheUsersHigherVersion) {
    const std::filesystem::path package = m_packages.path() / "twin.zxp";
    // Twin at 1.0 with the same bundle id as the installed copies, so a system install would sit
    // below the user's 1.1.
    plainPackage(manifestXml("com.example.twin", "Twin", "1.0", {{"PHXS", "22.0"}})).write(package);
    const CliRun run = check(package);
    EXPECT_NE(run.out.find("\"loads\": false, \"reasons\": [{\"code\": \"shadowed\""), std::string::npos)
        << run.out;
    EXPECT_EQ(run.out.find("\"loads\": true"), std::string::npos) << run.out;
}

// Before debug mode is switched on, check warns that hosts need it. Once it is on, that warning
// gives way to a note that debug mode covers the hosts the package fits.
TEST_F(DoctorTest, CheckSoftensTheUnsignedWarningWhenDebugModeCoversTheHosts) {
    const std::filesystem::path package = m_packages.path() / "plain.zxp";
    plainPackage(manifestXml("com.example.plain", "Plain", "1.0", {{"PHXS", "22.0"}})).write(package);
    EXPECT_NE(check(package).out.find("hosts load it only with debug mode on"), std::string::npos);
    ASSERT_EQ(runCli({"--root", m_box.root().string(), "debug-mode", "on"}).status, 0);
    const CliRun run = check(package);
    EXPECT_EQ(run.out.find("hosts load it only with debug mode on"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("debug mode is on for the hosts it fits"), std::string::npos) << run.out;
}

// The reasons that come from the signature and from file access, each on its own extension that is
// otherwise fine for Photoshop, debug mode off.
TEST_F(DoctorTest, SignatureAndAccessFaultsEachStopTheExtensionWithTheirOwnReason) {
    if (!SigningKit::toolAvailable()) {
        GTEST_SKIP() << "xmlsec1 is not installed";
    }
    // Adds an extension with one page and signs it with a certificate whose validity runs from
    // fromDays to toDays. In the calls below, -400 to -30 is the case expected to report expired.
    const auto signedExtension = [&](const std::string& folder, int fromDays, int toDays) {
        const fs::path path = m_box.addExtension(
            folder, manifestXml("com.example." + folder, folder, "1.0", {{"PHXS", "22.0"}}));
        writeFile(path / "index.html", "<html></html>");
        SigningKit(m_packages.newFolder(), "Doctor Test Signer", fromDays, toDays).sign(path);
        return path;
    };
    // Changing a signed file after signing must give tampered.
    writeFile(signedExtension("tampered", -1, 365) / "index.html", "<html>changed</html>");
    signedExtension("expired", -400, -30);
    const fs::path invalid = signedExtension("invalid", -1, 365) / "META-INF" / "signatures.xml";
    std::string text = readFile(invalid);
    // Takes the fifth character after the SignatureValue tag's closing bracket and swaps it
    // between A and B, so the value no longer verifies.
    const std::size_t value = text.find('>', text.find("<SignatureValue")) + 5;
    text[value] = text[value] == 'A' ? 'B' : 'A';
    writeFile(invalid, text);
    // A correctly signed control that must load, showing the checks above fail only on their own
    // fault.
    signedExtension("intact", -1, 365);

    const CliRun run = doctor({"--json"});
    EXPECT_EQ(run.status, 1) << run.err;
    for (const auto& [folder, code] : std::vector<std::pair<std::string, std::string>>{
             {"tampered", "tampered"}, {"expired", "expired"}, {"invalid", "invalid-signature"}}) {
        const std::string object = objectOf(run.out, folder);
        ASSERT_FALSE(object.empty()) << folder << "\n" << run.out;
        EXPECT_NE(object.find("\"loads\": false, \"reasons\": [{\"code\": \"" + code + "\""),
                  std::string::npos)
            << object;
        EXPECT_EQ(object.find("\"loads\": true"), std::string::npos) << object;
    }
    const std::string intact = objectOf(run.out, "intact");
    EXPECT_NE(intact.find("\"loads\": true"), std::string::npos) << intact;

    // Root reads everything, so the unreadable file is tried as an unprivileged user.
    const std::optional<Account> account = nobody();
    // With no such account, the access checks below are left out and the test still passes.
    if (!account) {
        return;
    }
    const fs::path locked =
        m_box.addExtension("locked", manifestXml("com.example.locked", "Locked", "1.0", {{"PHXS", "22.0"}}));
    writeFile(locked / "secret.js", "x");
    // The tree is handed to the account so it can reach the folder; then one file is taken out of
    // its reach.
    giveTree(locked, *account, m_box.root());
    fs::permissions(locked / "secret.js", fs::perms::none);
    // Doctor runs under the account, and its JSON output comes back as text.
    const ChildRun child = runAs(*account, [&] { return doctor({"locked", "--json"}).out; });
    EXPECT_EQ(child.status, 0);
    EXPECT_NE(child.text.find("\"reasons\": [{\"code\": \"unreadable\""), std::string::npos) << child.text;
    EXPECT_NE(child.text.find("secret.js"), std::string::npos) << child.text;

    // Signed folders: a file the signature check could not read, and the Finder litter the check
    // leaves out and never reads, are each found all the same.
    const fs::path littered = signedExtension("littered", -1, 365);
    writeFile(littered / "css" / ".DS_Store", "finder");
    const fs::path guarded = signedExtension("guarded", -1, 365);
    giveTree(littered, *account, m_box.root());
    giveTree(guarded, *account, m_box.root());
    // One file in each signed tree becomes unreadable: the litter file in one and the signed page
    // in the other.
    fs::permissions(littered / "css" / ".DS_Store", fs::perms::none);
    fs::permissions(guarded / "index.html", fs::perms::none);
    for (const auto& [folder, file] : std::vector<std::pair<std::string, std::string>>{
             {"littered", "css/.DS_Store"}, {"guarded", "index.html"}}) {
        // Each folder is named alone, and its output must give the unreadable reason and name the
        // file.
        const ChildRun signedRun = runAs(*account, [&] { return doctor({folder, "--json"}).out; });
        EXPECT_EQ(signedRun.status, 0);
        EXPECT_NE(signedRun.text.find("{\"code\": \"unreadable\""), std::string::npos) << signedRun.text;
        EXPECT_NE(signedRun.text.find(file), std::string::npos) << signedRun.text;
    }
}

}  // namespace
}  // namespace plugwell::test
