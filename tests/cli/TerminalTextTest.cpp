#include <gtest/gtest.h>

#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"
#include "cli/TerminalText.h"

namespace plugwell {
namespace {

using test::manifestXml;
using test::runCli;
using test::Sandbox;

// Whether the text holds a byte a terminal would act on, other than the line breaks of the layout.
bool holdsControl(const std::string& text) {
    // Works byte by byte, so a multi-byte sequence is matched from its lead byte.
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\n') || c == 0x7f) {
            return true;
        }
        // C1 controls in UTF-8 (U+0080..U+009F) and U+202E (right-to-left override).
        if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            return true;
        }
        // Near the end of the text, compare takes fewer than three bytes and does not match.
        if (text.compare(i, 3, "\xe2\x80\xae") == 0) {
            return true;
        }
    }
    return false;
}

TEST(TerminalText, ShowsEveryControlVisiblyAndKeepsTheRest) {
    // Lone line breaks and tabs are escaped too. Only holdsControl exempts the newline, for the
    // commands' own layout.
    const std::pair<std::string, std::string> cases[] = {
        {"Tone", "Tone"},
        {"Caf\xc3\xa9 \xe2\x9c\x93", "Caf\xc3\xa9 \xe2\x9c\x93"},  // accents and symbols stay
        {"a\x1b[31mred", "a\\x1b[31mred"},
        {"line\nbreak\ttab\r", "line\\x0abreak\\x09tab\\x0d"},
        {std::string("nul\0x", 5), "nul\\x00x"},
        {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b"
         "2J",
         "csi\\u009b2J"},
        {"evil\xe2\x80\xaetxt.exe", "evil\\u202etxt.exe"},
        {"bad\xff\xc3", "bad\\xff\\xc3"},
        {"\xef\xbb\xbf"
         "bom",
         "\\ufeffbom"},
    };
    for (const auto& [raw, shown] : cases) {
        EXPECT_EQ(cli::terminalText(raw), shown);
    }
}

TEST(TerminalText, ListHostsAndInspectPrintNoRawControls) {
    Sandbox box;
    // Combines escape sequences, a C1 byte pair and U+202E in one name.
    const std::string hostile = "Evil\x1b]0;owned\x07\x1b[2J\xc2\x9b\xe2\x80\xae";
    box.addHost("ps.xml", "PHXS", "Photoshop " + hostile, "25.0", "Photoshop-25");
    box.addExtension("tone", manifestXml("com.example.tone", "Tone " + hostile, "2.1", {{"PHXS", "[1,2]"}}));

    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"hosts"}, std::vector<std::string>{"list"}}) {
        std::vector<std::string> arguments = {"--root", box.root().string()};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const test::CliRun run = runCli(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_FALSE(holdsControl(run.out)) << command[0] << ": " << run.out;
        // The escaped form must appear in the output, so the name is shown rather than dropped.
        EXPECT_NE(run.out.find("Evil\\x1b]0;owned\\x07\\x1b[2J\\u009b\\u202e"), std::string::npos) << run.out;
    }

    test::ZipWriter zip;
    zip.addDirectory("CSXS");
    // The hostile text goes into the bundle id, the display name and an entry file name.
    zip.addStored("CSXS/manifest.xml", manifestXml("com.example." + hostile, "Tone " + hostile, "2.1", {}));
    zip.addStored("index" + hostile + ".html", "<html></html>");
    const std::filesystem::path package = box.root() / "Tone.zxp";
    zip.write(package);
    const test::CliRun inspected = runCli({"inspect", package.string()});
    EXPECT_FALSE(holdsControl(inspected.out)) << inspected.out;
    EXPECT_FALSE(holdsControl(inspected.err)) << inspected.err;
    // The escape may be printed on either stream, so both are searched together.
    EXPECT_NE((inspected.out + inspected.err).find("\\x1b"), std::string::npos)
        << inspected.out << inspected.err;
}

}  // namespace
}  // namespace plugwell
