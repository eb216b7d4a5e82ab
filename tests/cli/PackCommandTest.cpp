/*
 * Exercises the pack and cert new subcommands through the real command-line program, using the
 * PackFixture's panel folder, its output folder m_out and its signing helpers. Tests build
 * packages, then inspect their raw bytes, entry order and signature XML. They also hand them to
 * outside tools (unzip, xmlsec1, openssl) or back to the program's own check, install and list
 * commands. Time-stamp tests start a local authority through TestAuthority, or a bare TLS server,
 * and expect every failed pack to leave m_out empty. Tests that need a tool which cannot run skip
 * themselves.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "PackFixture.h"
#include "signature/TimestampRoots.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CliRun;
using test::readFile;
using test::runCli;
using test::runShell;
using test::shellWord;
using test::TestAuthority;
using test::writeFile;

class PackCommandTest : public test::PackFixture {};

// Lists entry names in stored order by running unzip -Z1 into a side file named after the package
// plus ".names", reading it line by line and deleting it; if unzip writes nothing the list is
// empty.
std::vector<std::string> entryNames(const fs::path& package) {
    const fs::path list = package.string() + ".names";
    runShell("unzip -Z1 " + shellWord(package) + " > " + shellWord(list));
    std::vector<std::string> names;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);)
        names.push_back(line);
    fs::remove(list);
    return names;
}

// Between `open` and `close` in `text`, with the line breaks taken out.
std::string between(const std::string& text, const std::string& open, const std::string& close) {
    // Returns empty when open is absent; if close is absent after it, find yields npos and substr
    // takes the rest of the text. Example: "a<x>1\n2</x>" with "<x>" and "</x>" gives start 1,
    // length 7-1-3=3, so "1\n2", then "12".
    const std::size_t start = text.find(open);
    if (start == std::string::npos)
        return {};
    std::string inner = text.substr(start + open.size(), text.find(close, start) - start - open.size());
    std::erase(inner, '\n');
    return inner;
}

// Two packs with the same signer must match byte for byte, so nothing in a package may vary
// between runs.
TEST_F(PackCommandTest, ASignedPackageIsValidLaidOutLikeTheRealOnesAndTheSameEachTime) {
    const fs::path first = m_out / "first.zxp";
    const fs::path second = m_out / "second.zxp";
    const CliRun packed = packSigned(first);
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.out.find("signed by \"Jane Doe\""), std::string::npos) << packed.out;
    ASSERT_EQ(packSigned(second).status, 0);
    EXPECT_EQ(readFile(first), readFile(second));
    EXPECT_EQ(signatureStatus(first), "valid");

    // mimetype first, stored, with no extra field; then the items in byte order; the signature last.
    const std::string bytes = readFile(first);
    // ZIP local header: bytes 8–9 are the compression method (0 is stored) and bytes 28–29 the
    // extra field length; the name starts at byte 30 and the stored content follows it, so 8 name
    // bytes plus 41 content bytes read as one string.
    EXPECT_EQ(bytes.substr(8, 2), std::string("\0\0", 2));
    EXPECT_EQ(bytes.substr(28, 2), std::string("\0\0", 2));
    EXPECT_EQ(bytes.substr(30, 8 + 41), "mimetypeapplication/vnd.adobe.air-ucf-package+zip");
    // Each folder has its own entry just before its contents; META-INF and the signature come
    // after all other items, although byte order alone would put upper-case META-INF before the
    // lower-case names.
    EXPECT_EQ(entryNames(first),
              (std::vector<std::string>{"mimetype", "CSXS/", "CSXS/manifest.xml", "img/", "img/Icon@2x.png",
                                        "index.html", "js/", "js/main.js", "META-INF/",
                                        "META-INF/signatures.xml"}));

    const std::string signature = readFile(signatureFileOf(first));
    // rfind with position 0 matches only at the start, so the file must open with exactly this
    // prefix.
    EXPECT_EQ(signature.rfind("<signatures>\n<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" "
                              "Id=\"PackageSignature\">\n<SignedInfo>\n",
                              0),
              0u);
    EXPECT_NE(signature.find("<SignatureMethod Algorithm=\"http://www.w3.org/2000/09/xmldsig#rsa-sha1\"/>"),
              std::string::npos);
    // Reference URIs are percent-encoded, so the '@' in the icon's name appears as %40.
    EXPECT_NE(signature.find("<Reference URI=\"img/Icon%402x.png\"><DigestMethod"), std::string::npos);
    // Without --timestamp, no xades time-stamp part is written.
    EXPECT_EQ(signature.find("xades"), std::string::npos);

    // Unsigned packages are just as reproducible.
    ASSERT_EQ(pack(m_out / "plain1.zxp").status, 0);
    ASSERT_EQ(pack(m_out / "plain2.zxp").status, 0);
    EXPECT_EQ(readFile(m_out / "plain1.zxp"), readFile(m_out / "plain2.zxp"));
    EXPECT_EQ(signatureStatus(m_out / "plain1.zxp"), "unsigned");
}

// Runs only where xmlsec1 is installed; its flags make it check the signature value and references
// without processing manifests or checking the certificate.
TEST_F(PackCommandTest, XmlsecVerifiesTheSignature) {
    if (!test::SigningKit::toolAvailable())
        GTEST_SKIP() << "xmlsec1 is not installed";
    const fs::path package = m_out / "tone.zxp";
    ASSERT_EQ(packSigned(package).status, 0);
    EXPECT_TRUE(runShell("xmlsec1 --verify --ignore-manifests --insecure " +
                         shellWord(signatureFileOf(package)) + " >/dev/null 2>&1"));
}

// Unzips a signed package, changes one byte of index.html and repacks the folder with the test's
// own packer; the signature unpacked with the folder no longer matches, so check must say tampered
// rather than unsigned.
TEST_F(PackCommandTest, AChangedByteMakesThePackageTampered) {
    const fs::path package = m_out / "tone.zxp";
    ASSERT_EQ(packSigned(package).status, 0);
    const fs::path unpacked = m_packages.path() / "unpacked";
    ASSERT_TRUE(runShell("unzip -q " + shellWord(package) + " -d " + shellWord(unpacked)));
    std::string page = readFile(unpacked / "index.html");
    // Flipping the lowest bit of one byte changes the digest but not the file's size.
    page[7] ^= 1;
    writeFile(unpacked / "index.html", page);
    const fs::path changed = m_out / "changed.zxp";
    test::packFolder(unpacked).write(changed);
    EXPECT_EQ(signatureStatus(changed), "tampered");
}

// A package made by pack installs into the sandbox root with --user and --yes, and list --json
// then shows it by bundle id with a valid signature.
TEST_F(PackCommandTest, APackedPanelInstallsAndListsAsValid) {
    const fs::path package = m_out / "tone.zxp";
    ASSERT_EQ(packSigned(package).status, 0);
    const CliRun installed =
        runCli({"--root", m_box.root().string(), "install", package.string(), "--user", "--yes"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    const CliRun listed = runCli({"--root", m_box.root().string(), "list", "--json"});
    ASSERT_NE(listed.out.find("\"bundleId\": \"com.example.tone\""), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("\"status\": \"valid\""), std::string::npos) << listed.out;
}

TEST_F(PackCommandTest, TheTimestampVerifiesWithOpensslAndInTheCheck) {
    TestAuthority authority(m_packages.newFolder());
    if (!authority.ready())
        GTEST_SKIP() << "the openssl command cannot make a time-stamp authority";
    const fs::path package = m_out / "stamped.zxp";
    const CliRun packed = packSigned(package, {"--timestamp", authority.url()});
    ASSERT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.out.find("time-stamped"), std::string::npos);
    // The authority's root is the test's own: the package still says so.
    EXPECT_NE(packed.err.find("reaches no root"), std::string::npos) << packed.err;

    // The base64 token and the SignatureValue element are taken from the signature file without
    // line breaks; the element is rewritten with the xmldsig namespace on it, and the test expects
    // these bytes to be exactly what the authority stamped.
    const std::string signature = readFile(signatureFileOf(package));
    EXPECT_NE(signature.find("<xades:SignatureTimeStamp>\n<xades:HashDataInfo uri=\"SignatureValue\">"),
              std::string::npos);
    const fs::path folder = authority.folder();
    writeFile(folder / "token.b64",
              between(signature, "<xades:EncapsulatedTimeStamp>\n", "</xades:EncapsulatedTimeStamp>") + "\n");
    writeFile(folder / "stamped.txt",
              "<SignatureValue xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"PackageSignatureValue\">" +
                  between(signature, "<SignatureValue Id=\"PackageSignatureValue\">", "</SignatureValue>") +
                  "</SignatureValue>");
    // openssl ts -verify checks the token against stamped.txt and the authority's root.pem,
    // outside the program's own code.
    EXPECT_TRUE(
        runShell("cd " + shellWord(folder) +
                 " && openssl base64 -d -A -in token.b64 -out token.tsr"
                 " && openssl ts -verify -data stamped.txt -in token.tsr -CAfile root.pem >/dev/null 2>&1"));

    // Registers the test authority's root through TimestampRoots::addForTests, after which check
    // must report the package valid with a non-null timestamp.
    ASSERT_TRUE(TimestampRoots::addForTests(authority.rootPem()));
    const CliRun checked = check(package);
    EXPECT_NE(checked.out.find("\"status\": \"valid\""), std::string::npos) << checked.out;
    EXPECT_EQ(checked.out.find("\"timestamp\": null"), std::string::npos) << checked.out;
}

// Each case makes signing fail at the time-stamp step; the error must name the authority's URL,
// and m_out must stay empty, so no part-made package is left behind.
TEST_F(PackCommandTest, AnAuthorityThatFailsLeavesNoPackage) {
    TestAuthority authority(m_packages.newFolder());
    if (!authority.ready())
        GTEST_SKIP() << "the openssl command cannot make a time-stamp authority";
    struct Case {
        const char* name;
        TestAuthority::Answer answer;
        bool silent;
    };
    const Case cases[] = {
        {"nothing listens", TestAuthority::Answer::Stamp, true},
        {"HTTP error", TestAuthority::Answer::HttpError, false},
        {"refusal", TestAuthority::Answer::Refusal, false},
        {"stamp of other data", TestAuthority::Answer::OtherStamp, false},
        {"not a time-stamp", TestAuthority::Answer::NotATimestamp, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        authority.answer(c.answer);
        // The silent case uses a port from freePort with nothing started on it, so the connection
        // itself fails; the other cases use the running authority, set to give the chosen bad
        // answer.
        const std::string url = c.silent ? "http://127.0.0.1:" + test::freePort() + "/tsa" : authority.url();
        const CliRun packed = packSigned(m_out / "stamped.zxp", {"--timestamp", url});
        EXPECT_EQ(packed.status, 1);
        EXPECT_NE(packed.err.find("The time-stamp authority " + url), std::string::npos) << packed.err;
        EXPECT_EQ(itemsIn(m_out), std::vector<std::string>{}) << packed.err;
    }
}

TEST_F(PackCommandTest, AnHttpsAuthorityMustShowACertificateThisMachineTrusts) {
    const fs::path folder = m_packages.newFolder();
    const std::string at = shellWord(folder);
    const std::string port = test::freePort();
    ASSERT_TRUE(runShell("cd " + at +
                         " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2"
                         " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1"
                         " && (openssl s_server -accept 127.0.0.1:" +
                         port + " -cert cert.pem -key key.pem -www -quiet >/dev/null 2>&1 & echo $! > pid)"));
    ASSERT_TRUE(test::waitUntilListening(port));
    const std::string url = "https://127.0.0.1:" + port + "/tsa";
    const CliRun packed = packSigned(m_out / "tone.zxp", {"--timestamp", url});
    // The server is stopped straight after the pack run, before the expectations, so a failed
    // expectation does not leave it running.
    runShell("kill $(cat " + shellWord(folder / "pid") + ")");
    EXPECT_EQ(packed.status, 1);
    EXPECT_NE(packed.err.find("The time-stamp authority " + url), std::string::npos) << packed.err;
    EXPECT_NE(packed.err.find("certificate verify failed"), std::string::npos) << packed.err;
    EXPECT_EQ(itemsIn(m_out), std::vector<std::string>{});
}

// Each case copies the panel into a fresh folder caseN, applies its change and packs it; every run
// must exit 1, name the problem, and create neither the output nor anything in m_out.
TEST_F(PackCommandTest, BadInputIsRefusedInPlainWordsAndLeavesNothing) {
    const fs::path keys = m_packages.path() / "keys";
    // Called before the cases, which rely on the fixture's certificate and password files being in
    // place.
    certificate();
    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> change;
        std::vector<std::string> options;  // after --out; signed with the test's certificate unless given
        const char* said;
    };
    // A marker rather than a path: a case whose options start with it is packed with the output
    // file inside the folder being packed.
    const std::string inside = "(inside)";
    const Case cases[] = {
        {"link",
         [](const fs::path& folder) { fs::create_symlink("main.js", folder / "js" / "link.js"); },
         {},
         "\"js/link.js\" is a symbolic link"},
        {"control character",
         [](const fs::path& folder) { writeFile(folder / "bad\x1bname.txt", "x"); },
         {},
         "bad\\x1Bname.txt"},
        {"own signature",
         [](const fs::path& folder) { writeFile(folder / "META-INF" / "signatures.xml", "<x/>"); },
         {},
         "signature of its own"},
        {"missing main page",
         [](const fs::path& folder) { fs::remove(folder / "index.html"); },
         {},
         "lint finds"},
        {"wrong password",
         [&](const fs::path&) { writeFile(keys / "wrong.txt", "wrong\n"); },
         {"--cert", (keys / "signer.p12").string(), "--password-file", (keys / "wrong.txt").string()},
         "The password does not open"},
        {"no key",
         [&](const fs::path&) {
             // Exports only the certificate from signer.p12 and rebuilds a PKCS#12 file from it
             // with no private key.
             runShell("cd " + shellWord(keys) +
                      " && openssl pkcs12 -in signer.p12 -passin pass:'correct horse' -nokeys -out only.pem"
                      " && openssl pkcs12 -export -nokeys -in only.pem -passout pass:'correct horse'"
                      " -out nokey.p12");
         },
         {"--cert", (keys / "nokey.p12").string(), "--password-file", m_password.string()},
         "holds no private key"},
        {"output inside the folder", [](const fs::path&) {}, {inside}, "inside the folder it packs"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = m_packages.path() / ("case" + std::to_string(++number));
        fs::copy(m_panel, folder, fs::copy_options::recursive);
        c.change(folder);
        // Cases with no options, or with the inside marker, use the fixture's signed packing; the
        // others pass their own --cert and --password-file in place of the default signing.
        const bool within = !c.options.empty() && c.options.front() == inside;
        const fs::path output = within ? folder / "tone.zxp" : m_out / "tone.zxp";
        const CliRun packed = c.options.empty() || within ? packSignedFolder(folder, output)
                                                          : packFolder(folder, output, c.options);
        EXPECT_EQ(packed.status, 1);
        EXPECT_NE(packed.err.find(c.said), std::string::npos) << packed.err;
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(itemsIn(m_out), std::vector<std::string>{});
    }
}

// With --force, a folder that lint rejects is still packed with exit 0, and a warning names the
// problem file.
TEST_F(PackCommandTest, ForcePacksAFolderLintFindsBrokenAndSaysWhat) {
    fs::remove(m_panel / "index.html");
    const CliRun packed = pack(m_out / "tone.zxp", {"--force"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find("warning: packed despite: index.html"), std::string::npos) << packed.err;
}

// Re-signs a one-day certificate with a negative -days so it is already expired; packing still
// succeeds with a warning, and check reports expired.
TEST_F(PackCommandTest, AnExpiredCertificateSignsWithAWarning) {
    const fs::path keys = m_packages.newFolder();
    ASSERT_TRUE(
        runShell("cd " + shellWord(keys) +
                 " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out fresh.pem -days 1"
                 " -subj /CN=Old >/dev/null 2>&1"
                 " && openssl x509 -in fresh.pem -key key.pem -days -1 -out old.pem 2>/dev/null"
                 " && openssl pkcs12 -export -in old.pem -inkey key.pem -passout pass:'correct horse'"
                 " -out old.p12"));
    const CliRun packed = pack(
        m_out / "old.zxp", {"--cert", (keys / "old.p12").string(), "--password-file", m_password.string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find("hosts will refuse the package, as it carries no time-stamp"),
              std::string::npos)
        << packed.err;
    EXPECT_EQ(signatureStatus(m_out / "old.zxp"), "expired");
}

// A PKCS#12 file with no encryption and no MAC; a password file holding only a line break is read
// as an empty password, which opens it.
TEST_F(PackCommandTest, AnUnprotectedPkcs12FileOpensWithAnEmptyLine) {
    const fs::path keys = m_packages.newFolder();
    ASSERT_TRUE(runShell(
        "cd " + shellWord(keys) +
        " && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 30"
        " -subj /CN=Open >/dev/null 2>&1"
        " && openssl pkcs12 -export -in cert.pem -inkey key.pem -passout pass: -keypbe NONE -certpbe NONE"
        " -nomac -out open.p12"));
    writeFile(keys / "empty.txt", "\n");
    const CliRun packed = pack(m_out / "open.zxp", {"--cert", (keys / "open.p12").string(), "--password-file",
                                                    (keys / "empty.txt").string()});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_EQ(signatureStatus(m_out / "open.zxp"), "valid");
}

// --rsa-sha256 switches the signature method URI to RSA-SHA256 and adds a warning; the package
// still checks as valid.
TEST_F(PackCommandTest, RsaSha256ComesOnlyWithAWarning) {
    const CliRun packed = packSigned(m_out / "sha256.zxp", {"--rsa-sha256"});
    EXPECT_EQ(packed.status, 0) << packed.err;
    EXPECT_NE(packed.err.find("hosts may refuse"), std::string::npos) << packed.err;
    EXPECT_NE(readFile(signatureFileOf(m_out / "sha256.zxp")).find("xmldsig-more#rsa-sha256"),
              std::string::npos);
    EXPECT_EQ(signatureStatus(m_out / "sha256.zxp"), "valid");
}

// With --password-file set to -, the password is read from stdin and only the first line is used,
// so the second line is ignored; the key is later opened with that first line.
TEST_F(PackCommandTest, CertNewMakesACertificateShapedLikeTheRealOnes) {
    const fs::path made = m_out / "mine.p12";
    const CliRun created = runCli({"cert", "new", "--subject", "Jane Doe", "--out", made.string(),
                                   "--password-file", "-", "--days", "30"},
                                  "from stdin\nignored\n");
    ASSERT_EQ(created.status, 0) << created.err;
    const fs::path text = m_out / "text";
    ASSERT_TRUE(runShell("openssl pkcs12 -in " + shellWord(made) +
                         " -passin pass:'from stdin' -nokeys 2>/dev/null" +
                         " | openssl x509 -noout -text > " + shellWord(text)));
    const std::string shown = readFile(text);
    // The certificate must be X.509 version 3, signed with SHA-256 and RSA, with a 2048-bit key,
    // code-signing extended key usage and the given common name, and with no Basic Constraints
    // extension.
    for (const char* part :
         {"Version: 3 (0x2)", "sha256WithRSAEncryption", "Public-Key: (2048 bit)",
          "X509v3 Extended Key Usage: \n                Code Signing", "Subject: CN = Jane Doe"})
        EXPECT_NE(shown.find(part), std::string::npos) << part << "\n" << shown;
    EXPECT_EQ(shown.find("Basic Constraints"), std::string::npos);
    // The key file must not be readable by its group.
    EXPECT_EQ(fs::status(made).permissions() & fs::perms::group_read, fs::perms::none);

    // A key file is never overwritten, and a password is never taken from the command line.
    const std::string before = readFile(made);
    const CliRun again =
        runCli({"cert", "new", "--subject", "X", "--out", made.string(), "--password-file", "-"}, "p\n");
    EXPECT_EQ(again.status, 1);
    EXPECT_NE(again.err.find("exists already"), std::string::npos);
    EXPECT_EQ(readFile(made), before);
    // Status 2 marks a usage error: no --password-file at all, or an empty password line on stdin;
    // the subject Q=1 is refused with status 1 instead.
    EXPECT_EQ(runCli({"cert", "new", "--subject", "X", "--out", (m_out / "b.p12").string()}).status, 2);
    EXPECT_EQ(
        runCli({"cert", "new", "--subject", "X", "--out", (m_out / "b.p12").string(), "--password-file", "-"},
               "\n")
            .status,
        2);
    EXPECT_EQ(runCli({"cert", "new", "--subject", "Q=1", "--out", (m_out / "b.p12").string(),
                      "--password-file", "-"},
                     "p\n")
                  .status,
              1);
    // None of the refused runs may leave b.p12 behind.
    EXPECT_FALSE(fs::exists(m_out / "b.p12"));
}

// Wrong combinations of commands and options must exit 2 with a usage message and write nothing;
// stdin holds a password line in case a command reads one.
TEST_F(PackCommandTest, AskingWrongIsAUsageError) {
    struct Case {
        std::vector<std::string> arguments;
        const char* said;
    };
    const std::string panel = m_panel.string();
    const Case cases[] = {
        {{"pack", panel}, "pack needs --out"},
        {{"pack", panel, "--out", "x.zxp", "--timestamp", "http://127.0.0.1/"}, "go with --cert"},
        {{"pack", panel, "--out", "x.zxp", "--cert", "c.p12"}, "--password-file is needed"},
        {{"cert", "old", "--subject", "X"}, "cert knows only 'new'"},
        {{"cert", "new", "--subject", "X", "--out", "c.p12", "--password-file", "-", "--days", "0"},
         "--days needs"},
        {{"lint", panel, "--force"}, "--force does not apply to lint"},
        {{"lint"}, "needs one operand"},
    };
    for (const Case& c : cases) {
        const CliRun run = runCli(c.arguments, "p\n");
        EXPECT_EQ(run.status, 2) << c.said;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    EXPECT_EQ(itemsIn(m_out), std::vector<std::string>{});
}

}  // namespace
}  // namespace plugwell
