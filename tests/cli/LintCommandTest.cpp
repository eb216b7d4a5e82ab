/*
 * Runs the command-line lint subcommand against the fixture's panel folder, or against a package
 * packed from it, and checks both its plain-text and JSON reports. Each test changes the panel at
 * m_panel by rewriting the manifest, adding a link or odd name, or removing a file. It then reads
 * the exit status and searches the output for a finding's code, file and wording. Status 0 goes
 * with an empty report and 1 with at least one finding.
 */
#include <gtest/gtest.h>

#include "PackFixture.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::runCli;
using test::writeFile;

class LintCommandTest : public test::PackFixture {
protected:
    // Builds the arguments lint <target> and appends --json unless json is false, so tests get the
    // machine-readable report by default; the target may be a folder or a packed .zxp file.
    CliRun lint(const fs::path& target, bool json = true) {
        std::vector<std::string> arguments = {"lint", target.string()};
        if (json)
            arguments.push_back("--json");
        return runCli(arguments);
    }
};

// An untouched panel gives both empty reports: one plain sentence, and a JSON object at schema
// version 1 with ok true and an empty findings array.
TEST_F(LintCommandTest, ACleanFolderHasNothingToFix) {
    const CliRun linted = lint(m_panel, false);
    EXPECT_EQ(linted.status, 0) << linted.out;
    EXPECT_EQ(linted.out, "No problems found.\n");
    EXPECT_EQ(lint(m_panel).out, "{\"schemaVersion\": 1, \"ok\": true, \"findings\": []}\n");
}

TEST_F(LintCommandTest, EachProblemNamesItsFileAndTheFix) {
    struct Case {
        const char* name;
        std::string manifest;
        const char* code;
        const char* file;
        const char* said;  // in the message or the fix
    };
    // Every case changes only the manifest text; the expected fix for an unknown host code keeps
    // its quotes escaped, because it is searched for in JSON output.
    const Case cases[] = {
        {"no bundle id", panelManifest("", "./index.html", "PHXS"), "bundle-id", "CSXS/manifest.xml",
         "ExtensionBundleId"},
        {"unknown code", panelManifest("com.example.tone", "./index.html", "AEFX"), "unknown-host-code",
         "CSXS/manifest.xml", "Write \\\"AEFT\\\" instead."},
        {"malformed range", panelManifest("com.example.tone", "./index.html", "PHXS", "[25.0,x]"),
         "host-range", "CSXS/manifest.xml", "[25.0,x]"},
        {"reversed range", panelManifest("com.example.tone", "./index.html", "PHXS", "[26.0,25.0]"),
         "host-range", "CSXS/manifest.xml", "malformed"},
        {"runtime no host runs",
         panelManifest("com.example.tone", "./index.html", "PHXS", "[22.0,23.0]", "12.0"), "cep-version",
         "CSXS/manifest.xml", "CSXS 12.0"},
        {"missing main page", panelManifest("com.example.tone", "./client/missing.html", "PHXS"),
         "missing-file", "client/missing.html", "Add the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The manifest is overwritten in place, so each case runs on the same folder with only the
        // manifest replaced; the other files stay as the fixture made them.
        writeFile(m_panel / "CSXS" / "manifest.xml", c.manifest);
        const CliRun linted = lint(m_panel);
        EXPECT_EQ(linted.status, 1);
        // Code and file are matched as adjacent JSON keys in that order, with one space after each
        // colon, so the finding's key order is part of what is checked.
        EXPECT_NE(linted.out.find(std::string("{\"code\": \"") + c.code + "\", \"file\": \"" + c.file + "\""),
                  std::string::npos)
            << linted.out;
        EXPECT_NE(linted.out.find(c.said), std::string::npos) << linted.out;
    }
}

// Three problems at once: a symbolic link, a file name holding '#', and no manifest; the plain
// report gives each as "file: message" with an indented fix line, then a count.
TEST_F(LintCommandTest, ItemsAPackageCannotCarryAreFound) {
    fs::create_symlink("main.js", m_panel / "js" / "link.js");
    writeFile(m_panel / "img" / "a#b.png", "png");
    fs::remove(m_panel / "CSXS" / "manifest.xml");
    const CliRun linted = lint(m_panel, false);
    EXPECT_EQ(linted.status, 1);
    EXPECT_NE(
        linted.out.find("js/link.js: \"js/link.js\" is a symbolic link, which a signature cannot cover.\n"
                        "  fix: Replace the link with the file or folder it points to.\n"),
        std::string::npos)
        << linted.out;
    EXPECT_NE(linted.out.find("img/a#b.png: The name"), std::string::npos) << linted.out;
    EXPECT_NE(linted.out.find("CSXS/manifest.xml: The folder holds no CSXS/manifest.xml."),
              std::string::npos);
    EXPECT_NE(linted.out.find("3 problems found."), std::string::npos) << linted.out;
}

// Packing needs --force because the manifest names a page that does not exist; linting the package
// must then report the same missing-file finding, with the path relative to the package root.
TEST_F(LintCommandTest, APackageIsLintedAsItsFolder) {
    writeFile(m_panel / "CSXS" / "manifest.xml", panelManifest("com.example.tone", "./gone.html", "PHXS"));
    const fs::path package = m_out / "tone.zxp";
    ASSERT_EQ(pack(package, {"--force"}).status, 0);
    const CliRun linted = lint(package);
    EXPECT_EQ(linted.status, 1);
    EXPECT_NE(linted.out.find("\"code\": \"missing-file\", \"file\": \"gone.html\""), std::string::npos)
        << linted.out;
}

}  // namespace
}  // namespace plugwell
