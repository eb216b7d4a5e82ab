/*
 * Runs the command-line tool through runCli against Sandbox roots. The hosts and list commands are
 * compared byte for byte in JSON, which fixes the key order, the spacing and the layout of one
 * element per line between "[\n" and "]\n". Table output, the exit statuses and stderr texts for
 * malformed command lines, the version and the help are checked as well.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "CliRun.h"
#include "Sandbox.h"
#include "cli/Cli.h"

namespace plugwell {
namespace {

using test::manifestXml;
using test::runCli;
using test::Sandbox;

// The host name contains quotes, and they must come out escaped both in name and in installDir,
// which is built from the name under Applications. The uppercase --product word still selects the
// PHXS host, whose product prints in lowercase, and the ILST host is left out.
TEST(Cli, HostsAsJsonFollowTheContract) {
    Sandbox box;
    box.addHost("ps.xml", "PHXS", "Photo \"Shop\"", "25.0", "Photoshop-25");
    box.addHost("ai.xml", "ILST", "Illustrator", "28.0", "Illustrator-28");

    const test::CliRun all =
        runCli({"--root", box.root().string(), "hosts", "--json", "--product", "PHOTOSHOP"});
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out,
              "[\n {\"code\": \"PHXS\", \"name\": \"Photo \\\"Shop\\\"\", \"version\": \"25.0\", "
              "\"product\": \"photoshop\", \"installDir\": \"" +
                  (box.root() / "Applications" / "Photo \\\"Shop\\\"").string() + "\"}\n]\n");
}

TEST(Cli, ListFiltersByHostAndPrintsHostRanges) {
    Sandbox box;
    box.addExtension("tone", manifestXml("com.example.tone", "Tone", "2.1", {{"PHXS", "[14.0,99.9]"}}));
    box.addExtension("grid", manifestXml("com.example.grid", "Grid", "1.0", {{"ILST", "[1,2]"}}));

    // --root may come after the command, and the lowercase --host phxs still matches PHXS. An
    // unsigned extension still gets a full signature object with nulls and empty arrays.
    const test::CliRun listed = runCli({"list", "--host", "phxs", "--json", "--root", box.root().string()});
    EXPECT_EQ(listed.status, 0);
    EXPECT_EQ(listed.out,
              "[\n {\"name\": \"Tone\", \"version\": \"2.1\", \"bundleId\": \"com.example.tone\", "
              "\"path\": \"" +
                  (box.extensionsFolder() / "tone").string() +
                  "\", \"scope\": \"system\", \"hosts\": [{\"code\": \"PHXS\", \"minVersion\": \"14.0\", "
                  "\"maxVersion\": \"99.9\"}], \"signature\": {\"status\": \"unsigned\", \"signer\": null, "
                  "\"issuer\": null, \"selfSigned\": false, \"notBefore\": null, \"notAfter\": null, "
                  "\"timestamp\": null, \"mismatched\": [], \"unlisted\": []}, \"record\": false, "
                  "\"disabled\": false, \"loads\": "
                  "[]}\n]\n");

    // Without --host or --json, list prints a table with a NAME header and both extensions.
    const test::CliRun table = runCli({"--root", box.root().string(), "list"});
    EXPECT_EQ(table.status, 0);
    EXPECT_NE(table.out.find("NAME"), std::string::npos);
    EXPECT_NE(table.out.find("Grid"), std::string::npos);
    EXPECT_NE(table.out.find("Tone"), std::string::npos);
}

// A five-letter code is kept whole, and bounds with many parts are printed exactly as the manifest
// gives them. A single version "1" becomes minVersion "1" with an empty maxVersion.
TEST(Cli, ListKeepsLongCodesAndBoundsWhole) {
    Sandbox box;
    box.addExtension("long", manifestXml("com.example.long", "Long", "1.0",
                                         {{"PHXS", "[22.0.0.123456,99.9.9.999999]"}, {"ILSTX", "1"}}));

    const test::CliRun listed = runCli({"--root", box.root().string(), "list", "--json"});
    EXPECT_EQ(listed.status, 0);
    EXPECT_NE(listed.out.find("\"hosts\": [{\"code\": \"PHXS\", \"minVersion\": \"22.0.0.123456\", "
                              "\"maxVersion\": \"99.9.9.999999\"}, {\"code\": \"ILSTX\", \"minVersion\": "
                              "\"1\", \"maxVersion\": \"\"}]"),
              std::string::npos)
        << listed.out;
    // A longer code is another code, never its first four letters.
    EXPECT_EQ(runCli({"--root", box.root().string(), "list", "--host", "ILST", "--json"}).out, "[]\n");
    // The match ignores case but needs the full code, so ilstx finds the extension that ILST
    // missed.
    EXPECT_NE(runCli({"--root", box.root().string(), "list", "--host", "ilstx"}).out.find("Long"),
              std::string::npos);
}

// An empty machine prints "[]\n" rather than nothing, so scripts always get valid JSON.
TEST(Cli, EmptyMachineGivesEmptyJsonArrays) {
    Sandbox box;
    EXPECT_EQ(runCli({"--root", box.root().string(), "hosts", "--json"}).out, "[]\n");
    EXPECT_EQ(runCli({"--root", box.root().string(), "list", "--json"}).out, "[]\n");
}

TEST(Cli, JsonStaysValidForInvalidUtf8AndControlCharacters) {
    Sandbox box;
    box.addExtension("bad", manifestXml("com.example.bad", "Bad\xff\x01", "1", {}));
    EXPECT_EQ(runCli({"--root", box.root().string(), "list", "--json"}).out.find("Bad\xef\xbf\xbd\\u0001"),
              std::string("[\n {\"name\": \"").size());
}

struct UsageCase {
    std::vector<std::string> arguments;
    int status;
    const char* message;  // expected on stderr
};

// gtest calls PrintTo to show a failing parameter, here as the command line it stands for.
void PrintTo(const UsageCase& c, std::ostream* os) {
    *os << "plugwell-cli";
    for (const std::string& argument : c.arguments)
        *os << ' ' << argument;
}

class CliUsageTest : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsageTest, ReportsBadCommandLines) {
    const test::CliRun result = runCli(GetParam().arguments);
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
}

// Malformed command lines exit with 2. A --root that does not exist is a run failure with status
// 1, and its message carries the plugwell-cli prefix and quotes the path.
INSTANTIATE_TEST_SUITE_P(
    CommandLines, CliUsageTest,
    ::testing::Values(UsageCase{{}, 2, "no command given"}, UsageCase{{"frobnicate"}, 2, "unknown command"},
                      UsageCase{{"hosts", "--bogus"}, 2, "unknown option --bogus"},
                      UsageCase{{"hosts", "--host", "PHXS"}, 2, "--host does not apply to hosts"},
                      UsageCase{{"list", "extra"}, 2, "takes no operand"},
                      UsageCase{{"list", "--user"}, 2, "--user does not apply to list"},
                      UsageCase{{"remove", "x", "--all"}, 2, "--all does not apply to remove"},
                      UsageCase{{"remove", "x", "--user=yes"}, 2, "--user takes no value"},
                      UsageCase{{"inspect"}, 2, "needs one operand"},
                      UsageCase{{"--root"}, 2, "--root needs a value"},
                      UsageCase{{"--root", "/no/such/root/anywhere", "hosts"},
                                1,
                                "plugwell-cli: the root folder '/no/such/root/anywhere' does not exist"}));

TEST(Cli, PrintsVersionAndHelp) {
    // --version prints the version alone on one line, with nothing else around it.
    EXPECT_EQ(runCli({"--version"}).out, "1.2.2 (27)\n");
    const test::CliRun help = runCli({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("plugwell-cli [--root DIR] hosts [--product WORD] [--json]"), std::string::npos);
}

}  // namespace
}  // namespace plugwell
