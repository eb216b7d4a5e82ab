/*
 * Tests how the check command reads package signatures, and one case of the install command. Each
 * package is built as a folder with a manifest and a page, signed by a SigningKit made at test
 * time, optionally changed after signing, then packed into a .zxp. check runs against the
 * fixture's sandboxed machine with JSON output. The assertions compare the exit status, which
 * verdictStatus derives from the verdict, and search the JSON text for parts of the signature
 * object, the warnings and the verdict. SetUp skips every test when the signing tool is
 * unavailable, so signedPackage only runs after that check has passed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "CheckFixture.h"
#include "SigningKit.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CheckCommandTest;
using test::manifestXml;
using test::packFolder;
using test::plainPackage;
using test::runCli;
using test::ZipWriter;

// Signatures made at test time with a throwaway key, then packed.
class CheckSignatureTest : public CheckCommandTest {
protected:
    // GTEST_SKIP in SetUp skips the test body as well, so no test reaches signedPackage or
    // SigningKit without the tool.
    void SetUp() override {
        if (!test::SigningKit::toolAvailable())
            GTEST_SKIP() << "xmlsec1 is not installed";
    }

    // fromDays and toDays go to SigningKit together with the signer name; the cases use -1..365
    // for a valid certificate and -400..-30 for an expired one. afterSigning runs on the already
    // signed folder before packing, which is how the tampered cases are made.
    fs::path signedPackage(const std::string& name, int fromDays, int toDays,
                           const std::function<void(const fs::path&)>& afterSigning = {}) {
        // Paths come from name alone, so two calls with the same name in one test would share a
        // folder and a .zxp; the cases keep their names distinct.
        const fs::path folder = m_packages.path() / (name + "-folder");
        // The PHXS range [22.0,99.9] covers the fixture's 25.0.1, so the package fits its host and
        // only the signature can change the verdict.
        test::writeFile(folder / "CSXS" / "manifest.xml",
                        manifestXml("com.example." + name, name, "1.0", {{"PHXS", "[22.0,99.9]"}}));
        test::writeFile(folder / "index.html", "<html></html>");
        // Each kit gets a fresh folder from m_packages, so every package here is signed with a key
        // of its own.
        test::SigningKit(m_packages.newFolder(), "Check Test Signer", fromDays, toDays).sign(folder);
        if (afterSigning) {
            afterSigning(folder);
        }
        // packFolder zips the folder's contents, including the files the signer wrote and any
        // change made by afterSigning.
        fs::path package = m_packages.path() / (name + ".zxp");
        packFolder(folder).write(package);
        return package;
    }
};

TEST_F(CheckSignatureTest, TheSignatureDecidesTheVerdictAsTheInstallWould) {
    struct Case {
        fs::path package;
        const char* status;
        const char* warning;
        const char* verdict;
    };
    // Changing index.html and adding extra.js after signing must both read as tampered, so a file
    // the signature does not list counts the same as an edited one.
    const Case cases[] = {
        {signedPackage("valid", -1, 365), "valid", "", "install"},
        {signedPackage("expired", -400, -30), "expired", "expired", "ask"},
        {signedPackage(
             "tampered", -1, 365,
             [](const fs::path& folder) { test::writeFile(folder / "index.html", "<html>x</html>"); }),
         "tampered", "tampered", "refuse"},
        {signedPackage("added", -1, 365,
                       [](const fs::path& folder) { test::writeFile(folder / "extra.js", "x"); }),
         "tampered", "tampered", "refuse"},
    };
    for (const Case& c : cases) {
        const test::CliRun run = check(c.package);
        // ASSERT leaves the whole test on a wrong status, so the later cases do not run after a
        // failure.
        ASSERT_EQ(run.status, test::verdictStatus(c.verdict)) << run.err;
        // The signer's name is expected for the expired and tampered cases too, so check still
        // reads the certificate when it does not accept the signature.
        EXPECT_NE(run.out.find("\"signature\": {\"status\": \"" + std::string(c.status) +
                               "\", \"signer\": \"Check Test Signer\""),
                  std::string::npos)
            << run.out;
        // An empty warning string starts with '\0', which selects the branch that requires no
        // warnings at all.
        if (*c.warning) {
            EXPECT_NE(run.out.find("{\"code\": \"" + std::string(c.warning) + "\""), std::string::npos)
                << run.out;
        } else {
            EXPECT_NE(run.out.find("\"warnings\": []"), std::string::npos) << run.out;
        }
        EXPECT_NE(run.out.find("\"verdict\": \"" + std::string(c.verdict) + "\""), std::string::npos)
            << run.out;
    }
}

// An expired certificate without a timestamp keeps hosts out only while debug mode is off for them.
TEST_F(CheckSignatureTest, TheExpiredWarningAndTheLoadVerdictFollowDebugMode) {
    // The first check runs before debug mode is turned on in this sandbox.
    const fs::path package = signedPackage("expired", -400, -30);
    const test::CliRun off = check(package);
    EXPECT_NE(off.out.find("hosts will refuse to load it unless debug mode is on"), std::string::npos)
        << off.out;
    // With debug mode off, the load result is false and its first reason carries the code expired.
    EXPECT_NE(off.out.find("\"loads\": false, \"reasons\": [{\"code\": \"expired\""), std::string::npos)
        << off.out;

    // debug-mode runs with the same --root, so its setting is stored in this sandbox. ASSERT is
    // used because the checks below only mean something once debug mode is on.
    ASSERT_EQ(runCli({"--root", m_box.root().string(), "debug-mode", "on"}).status, 0);
    const test::CliRun on = check(package);
    EXPECT_EQ(on.out.find("hosts will refuse"), std::string::npos) << on.out;
    EXPECT_NE(on.out.find("debug mode is on for the hosts it fits"), std::string::npos) << on.out;
    EXPECT_NE(on.out.find("\"loads\": true"), std::string::npos) << on.out;
    // No load entry may remain false, so the expired certificate is the only thing that kept hosts
    // out.
    EXPECT_EQ(on.out.find("\"loads\": false"), std::string::npos) << on.out;
}

// The first and third kits share a signer name but are made in separate folders, so they sign with
// different keys; the message for that case says so.
TEST_F(CheckSignatureTest, AChangeOfSignerFromAValidInstalledCopyIsAskedAbout) {
    const test::SigningKit alice(m_packages.newFolder(), "Alice Publisher", -1, 365);
    const test::SigningKit mallory(m_packages.newFolder(), "Mallory", -1, 365);
    const test::SigningKit otherAlice(m_packages.newFolder(), "Alice Publisher", -1, 365);
    struct Case {
        const char* label;
        const test::SigningKit* installedBy;  // nullptr: the installed copy is unsigned
        const test::SigningKit* packageBy;    // nullptr: the package is unsigned
        const char* words;                    // what the signer-changed message says; nullptr: no warning
    };
    // The expected texts are searched in JSON output, where quotes appear escaped; each \\\" in
    // the source stands for a backslash followed by a quote. Only a signed installed copy can
    // raise the warning, and it is not raised when the package has the same signer.
    const Case cases[] = {
        {"unsigned package", &alice, nullptr,
         "The installed Tone is signed by \\\"Alice Publisher\\\", but this package is not signed"},
        {"another signer", &alice, &mallory,
         "The installed Tone is signed by \\\"Alice Publisher\\\", but this package is signed by "
         "\\\"Mallory\\\":"},
        {"the same name with another key", &alice, &otherAlice,
         "but this package is signed by \\\"Alice Publisher\\\" with another key"},
        {"the same signer", &alice, &alice, nullptr},
        {"an unsigned installed copy", nullptr, &mallory, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Removes the previous case's installed copy so that each case starts from a fresh 1.0
        // install with its own signing state.
        fs::remove_all(m_box.extensionsFolder() / "tone-folder");
        const fs::path installed = m_box.addExtension(
            "tone-folder", manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[1,99]"}}));
        test::writeFile(installed / "index.html", "<html></html>");
        if (c.installedBy) {
            c.installedBy->sign(installed);
        }
        // A new folder each time keeps one case's package from mixing with the files of the case
        // before it.
        const fs::path folder = m_packages.newFolder() / "tone";
        test::writeFile(folder / "CSXS" / "manifest.xml",
                        manifestXml("com.example.tone", "Tone", "2.0", {{"PHXS", "[1,99]"}}));
        test::writeFile(folder / "index.html", "<html>2</html>");
        if (c.packageBy) {
            c.packageBy->sign(folder);
        }
        const fs::path package = m_packages.newFolder() / "Tone.zxp";
        packFolder(folder).write(package);

        const test::CliRun run = check(package);
        // 4 is the ask status and 0 the install status; signer-changed is the only thing that
        // should move the verdict away from install here.
        ASSERT_EQ(run.status, c.words ? 4 : 0) << run.err;
        // The installed copy is 1.0 and the package 2.0 with the same bundle id, so every case is
        // an upgrade.
        EXPECT_NE(run.out.find("\"change\": \"upgrade\""), std::string::npos) << run.out;
        // warned is compared with the expectation in both directions, so an unexpected warning
        // also fails.
        const bool warned = run.out.find("{\"code\": \"signer-changed\"") != std::string::npos;
        EXPECT_EQ(warned, c.words != nullptr) << run.out;
        if (c.words) {
            EXPECT_NE(run.out.find(c.words), std::string::npos) << run.out;
        }
        EXPECT_NE(run.out.find(std::string("\"verdict\": \"") + (c.words ? "ask" : "install") + "\""),
                  std::string::npos)
            << run.out;
    }
}

// A package that check refuses must still report its own signature status next to the refusal.
TEST_F(CheckSignatureTest, ARefusedPackageStillReportsItsOwnSignature) {
    ZipWriter notAnExtension;
    notAnExtension.addDeflated("readme.txt", "just a file");
    const fs::path stray = m_packages.path() / "Stray.zxp";
    notAnExtension.write(stray);
    const fs::path unsignedPackage = m_packages.path() / "Plain.zxp";
    plainPackage(manifestXml("com.example.plain", "Plain", "1.0", {{"PHXS", "[1,99]"}}))
        .write(unsignedPackage);
    struct Case {
        fs::path package;
        bool extensionsFolder;  // whether the machine has the shared extensions folder
        const char* signature;  // how the signature object starts
        const char* reason;
    };
    // The first three cases remove the shared extensions folder, so the refusal reason is that it
    // does not exist. The zip holding only readme.txt keeps the folder, so its refusal comes from
    // its content and it reports as unsigned.
    const Case cases[] = {
        {signedPackage("valid", -1, 365), false,
         "\"signature\": {\"status\": \"valid\", \"signer\": \"Check Test Signer\"", "does not exist"},
        {signedPackage("expired", -400, -30), false, "\"signature\": {\"status\": \"expired\"",
         "does not exist"},
        {unsignedPackage, false, "\"signature\": {\"status\": \"unsigned\"", "does not exist"},
        {stray, true, "\"signature\": {\"status\": \"unsigned\"", "is not a CEP extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.package.filename().string());
        // The folder is set for each case because an earlier case may have removed it.
        if (c.extensionsFolder) {
            fs::create_directories(m_box.extensionsFolder());
        } else {
            fs::remove_all(m_box.extensionsFolder());
        }
        const test::CliRun run = check(c.package);
        // 5 is the refuse status for every case.
        ASSERT_EQ(run.status, 5) << run.err;
        EXPECT_NE(run.out.find(c.signature), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("{\"code\": \"refused\""), std::string::npos) << run.out;
        EXPECT_NE(run.out.find(c.reason), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("\"verdict\": \"refuse\""), std::string::npos) << run.out;
    }
}

TEST_F(CheckSignatureTest, InstallStopsOnARefusalAndAsksAboutAnExpiredCertificate) {
    // Rewriting index.html after signing makes the signature fail as tampered.
    const fs::path tampered = signedPackage("tampered", -1, 365, [](const fs::path& folder) {
        test::writeFile(folder / "index.html", "changed");
    });
    // --yes does not override a refusal: the status is 5 and nothing is installed.
    const test::CliRun refused =
        runCli({"--root", m_box.root().string(), "install", tampered.string(), "--yes"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_NE(refused.err.find("was changed after it was signed"), std::string::npos) << refused.err;
    EXPECT_NE(refused.out.find("Verdict: refuse"), std::string::npos) << refused.out;
    EXPECT_FALSE(fs::exists(m_box.extensionsFolder() / "tampered"));

    const fs::path expired = signedPackage("expired", -400, -30);
    // runCli's second argument is fed as stdin; answering n to the prompt gives status 3 and
    // leaves nothing installed.
    const test::CliRun declined =
        runCli({"--root", m_box.root().string(), "install", expired.string()}, "n\n");
    EXPECT_EQ(declined.status, 3);
    EXPECT_NE(declined.out.find("hosts will refuse to load it"), std::string::npos) << declined.out;
    EXPECT_NE(declined.out.find("Install anyway? [y/N]"), std::string::npos) << declined.out;
    EXPECT_FALSE(fs::exists(m_box.extensionsFolder() / "expired"));

    const std::vector<std::string> yes = {"--root", m_box.root().string(), "install", expired.string(),
                                          "--yes"};
    // --yes without --allow-unverified does not accept an expired certificate: the status is the
    // ask status 4 and stderr names the option needed.
    const test::CliRun unanswered = runCli(yes);
    EXPECT_EQ(unanswered.status, 4);
    EXPECT_NE(unanswered.err.find("add --allow-unverified to install anyway"), std::string::npos)
        << unanswered.err;
    EXPECT_FALSE(fs::exists(m_box.extensionsFolder() / "expired"));
    std::vector<std::string> allowed = yes;
    allowed.push_back("--allow-unverified");
    // Only with --allow-unverified added does the install succeed and create the folder.
    EXPECT_EQ(runCli(allowed).status, 0);
    EXPECT_TRUE(fs::exists(m_box.extensionsFolder() / "expired"));
}

}  // namespace
}  // namespace plugwell
