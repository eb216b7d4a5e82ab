#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SigningKit.h"
#include "platform/FileSystem.h"
#include "platform/TemporaryFolder.h"
#include "signature/TimestampRoots.h"
#include "signature/VerifySignature.h"
#include "zip/ExtractedDigests.h"

namespace fs = std::filesystem;
using namespace plugwell;
using plugwell::test::readFile;
using plugwell::test::SigningKit;
using plugwell::test::TimestampAuthority;
using plugwell::test::writeFile;

namespace {

using Files = std::vector<std::string>;

class VerifySignatureTest : public ::testing::Test {
public:
    void SetUp() override {
        if (!SigningKit::toolAvailable())
            GTEST_SKIP() << "xmlsec1 is not installed";
        writeFile(package() / "mimetype", "application/vnd.adobe.air-ucf-package+zip");
        writeFile(package() / "CSXS" / "manifest.xml", "<ExtensionManifest/>");
        writeFile(package() / "index.html", "<html></html>");
        writeFile(package() / "js" / "main script.js", std::string(3 << 20, 'j'));  // spans several reads
        writeFile(outside() / "secret", "nothing in here may be read");
    }

    fs::path package() const { return m_temp.path() / "package"; }
    fs::path outside() const { return m_temp.path() / "outside"; }
    fs::path signatureFile() const { return package() / "META-INF" / "signatures.xml"; }
    const SigningKit& current() {
        if (!m_current)
            m_current = std::make_unique<SigningKit>(m_temp.newFolder(), "Plugwell Test Signer", -1, 365);
        return *m_current;
    }

protected:
    TemporaryFolder m_temp{fs::temp_directory_path()};
    std::unique_ptr<SigningKit> m_current;
};

PKZip::Sha256Digest digestOf(const std::string& data) {
    return PKZip::sha256({reinterpret_cast<const std::uint8_t*>(data.data()), data.size()});
}

FileInfo statusOf(const fs::path& file) {
    std::error_code error;
    const std::optional<FileInfo> status = linkStatusOf(file, error);
    EXPECT_TRUE(status) << file << ": " << error.message();
    return status.value_or(FileInfo{});
}

// The digests an extraction that wrote the folder as it is now would have recorded.
PKZip::ExtractedDigests digestsAsExtracted(const fs::path& folder) {
    PKZip::ExtractedDigests digests;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        if (item.is_regular_file() && !item.is_symlink())
            digests.record(statusOf(item.path()), digestOf(readFile(item.path())));
    }
    return digests;
}

// The same report whether the files are read or their digests come from the extraction, and
// whether or not the signature file was examined ahead.
void expectSameWithWorkDoneAhead(const fs::path& folder, const SignatureReport& read) {
    const PKZip::ExtractedDigests digests = digestsAsExtracted(folder);
    const fs::path signatureFile = folder / "META-INF" / "signatures.xml";
    const auto prepared =
        fs::is_regular_file(signatureFile) ? prepareSignature(readFile(signatureFile)) : nullptr;
    for (const PreparedSignature* ahead : {static_cast<const PreparedSignature*>(nullptr), prepared.get()}) {
        SCOPED_TRACE(ahead ? "examined ahead" : "examined now");
        const SignatureReport known = verifySignature(folder, &digests, ahead);
        EXPECT_EQ(known.status, read.status);
        EXPECT_EQ(known.reason, read.reason);
        EXPECT_EQ(known.mismatched, read.mismatched);
        EXPECT_EQ(known.unlisted, read.unlisted);
        EXPECT_EQ(known.signer, read.signer);
    }
}

void replaceOnce(const fs::path& file, const std::string& from, const std::string& to) {
    std::string text = readFile(file);
    const std::size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    writeFile(file, text);
}

TEST_F(VerifySignatureTest, APackageSignedWithACurrentSelfSignedCertificateIsValid) {
    current().sign(package());
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Valid) << report.reason;
    EXPECT_EQ(report.signer, "Plugwell Test Signer");
    EXPECT_EQ(report.issuer, "Plugwell Test Signer");
    EXPECT_TRUE(report.selfSigned);
    EXPECT_EQ(report.notAfter.size(), 20u);
    EXPECT_EQ(report.notAfter.back(), 'Z');
    EXPECT_TRUE(report.timestamp.empty());
    EXPECT_TRUE(report.mismatched.empty());
    EXPECT_TRUE(report.unlisted.empty());
    EXPECT_EQ(signatureStatusName(report.status), "valid");
}

TEST_F(VerifySignatureTest, NoSignatureFileIsUnsigned) {
    EXPECT_EQ(verifySignature(package()).status, SignatureStatus::Unsigned);
}

TEST_F(VerifySignatureTest, PercentEncodedReferencesNameTheirFiles) {
    current().sign(package(), {{"js/main%20script.js", package() / "js" / "main script.js"},
                               {"mimetype", package() / "mimetype"},
                               {"CSXS/manifest.xml", package() / "CSXS" / "manifest.xml"},
                               {"index.html", package() / "index.html"}});
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Valid) << report.reason;
}

TEST_F(VerifySignatureTest, AnExpiredCertificateWithoutTimestampIsExpired) {
    SigningKit(m_temp.newFolder(), "Old Signer", -800, -30).sign(package());
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Expired) << report.reason;
    EXPECT_EQ(report.signer, "Old Signer");
    char now[32];
    const std::time_t seconds = std::time(nullptr);
    std::strftime(now, sizeof now, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&seconds));
    EXPECT_LT(report.notAfter, std::string(now));
}

// One authority whose root the verifier is told to trust, and one anybody could have made.
const TimestampAuthority& trustedAuthority() {
    static const TimestampAuthority authority = [] {
        TimestampAuthority made("Plugwell Test TSA");
        EXPECT_TRUE(TimestampRoots::addForTests(made.rootPem()));
        return made;
    }();
    return authority;
}

const TimestampAuthority& selfMadeAuthority() {
    static const TimestampAuthority authority("Self-made TSA");
    return authority;
}

TEST_F(VerifySignatureTest, ATimestampCountsOnlyFromAnAuthorityThatReachesATrustedRoot) {
    struct Case {
        const char* name;
        int certificateFrom, certificateTo;  // days relative to now
        bool trusted;                        // which authority stamps it
        int stampedAt;
        SignatureStatus status;
        bool timestampShown;
        const char* reason;
    };
    const Case cases[] = {
        {"expired, stamped in time by a trusted authority", -800, -30, true, -100, SignatureStatus::Valid,
         true, ""},
        {"expired, stamped in time by a self-made authority", -800, -30, false, -100,
         SignatureStatus::Expired, false, "time-stamp not trusted"},
        {"current, stamped by a self-made authority", -1, 365, false, 0, SignatureStatus::Valid, false,
         "time-stamp not trusted"},
        {"expired, stamped by a trusted authority after it expired", -800, -30, true, -10,
         SignatureStatus::Expired, true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package() / "META-INF");
        SigningKit(m_temp.newFolder(), "Stamped Signer", c.certificateFrom, c.certificateTo).sign(package());
        (c.trusted ? trustedAuthority() : selfMadeAuthority()).stamp(package(), c.stampedAt);
        const SignatureReport report = verifySignature(package());
        EXPECT_EQ(report.status, c.status) << report.reason;
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(!report.timestamp.empty(), c.timestampShown) << report.timestamp;
        EXPECT_TRUE(report.unlisted.empty());
        expectSameWithWorkDoneAhead(package(), report);
    }
}

TEST_F(VerifySignatureTest, ACertificateNotYetValidIsInvalidAndNamesItsStart) {
    SigningKit(m_temp.newFolder(), "Early Signer", 30, 365).sign(package());
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Invalid);
    EXPECT_EQ(report.signer, "Early Signer");
    ASSERT_EQ(report.notBefore.size(), 20u);
    EXPECT_EQ(report.reason, "the certificate is not valid before " + report.notBefore);
    expectSameWithWorkDoneAhead(package(), report);
}

struct Tampering {
    const char* name;
    std::function<void(const fs::path&)> change;
    Files mismatched;
    Files unlisted;
};

TEST_F(VerifySignatureTest, AnyChangeAfterSigningIsTamperedAndNamesTheFiles) {
    const std::vector<Tampering> cases = {
        {"one byte changed",
         [](const fs::path& p) {
             std::string text = readFile(p / "js" / "main script.js");
             text[text.size() / 2] = 'k';
             writeFile(p / "js" / "main script.js", text);
         },
         {"js/main script.js"},
         {}},
        {"a covered file removed",
         [](const fs::path& p) { fs::remove(p / "index.html"); },
         {"index.html"},
         {}},
        {"a file added",
         [](const fs::path& p) { writeFile(p / "js" / "extra.js", "alert(1)"); },
         {},
         {"js/extra.js"}},
        {"a file replaced by a folder",
         [](const fs::path& p) {
             fs::remove(p / "index.html");
             fs::create_directory(p / "index.html");
         },
         {"index.html"},
         {}},
        {"a link added",
         [](const fs::path& p) { fs::create_symlink("/etc/hostname", p / "link"); },
         {},
         {"link"}},
    };
    current();
    for (const Tampering& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package() / "META-INF");
        current().sign(package());
        const fs::path copy = m_temp.newFolder() / "copy";
        fs::copy(package(), copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        c.change(copy);
        const SignatureReport report = verifySignature(copy);
        EXPECT_EQ(report.status, SignatureStatus::Tampered) << report.reason;
        EXPECT_EQ(report.mismatched, c.mismatched);
        EXPECT_EQ(report.unlisted, c.unlisted);
        EXPECT_EQ(report.signer, "Plugwell Test Signer");
        expectSameWithWorkDoneAhead(copy, report);
    }
}

TEST_F(VerifySignatureTest, ASignatureFileExaminedAheadCountsOnlyForTheBytesTheFolderHolds) {
    current().sign(package());
    const auto ahead = prepareSignature(readFile(signatureFile()));
    EXPECT_EQ(verifySignature(package(), nullptr, ahead.get()).status, SignatureStatus::Valid);

    fs::remove_all(package() / "META-INF");
    SigningKit(m_temp.newFolder(), "Old Signer", -800, -30).sign(package());
    const SignatureReport report = verifySignature(package(), nullptr, ahead.get());
    EXPECT_EQ(report.status, SignatureStatus::Expired) << report.reason;
    EXPECT_EQ(report.signer, "Old Signer");
}

TEST_F(VerifySignatureTest, DigestsFromTheExtractionStandInForReadingButOnlyForTheVeryFile) {
    current().sign(package());
    // A digest recorded for index.html that is not its content's: used, so the file counts as changed.
    PKZip::ExtractedDigests digests = digestsAsExtracted(package());
    digests.record(statusOf(package() / "index.html"), digestOf("not what the file holds"));
    SignatureReport report = verifySignature(package(), &digests);
    EXPECT_EQ(report.status, SignatureStatus::Tampered);
    EXPECT_EQ(report.mismatched, Files{"index.html"});

    // The same content in a new file is not the file recorded: it is read, and it is as signed.
    fs::copy_file(package() / "index.html", m_temp.path() / "index.html");
    fs::rename(m_temp.path() / "index.html", package() / "index.html");
    report = verifySignature(package(), &digests);
    EXPECT_EQ(report.status, SignatureStatus::Valid) << report.reason;
}

TEST_F(VerifySignatureTest, TamperingOutranksAnExpiredCertificate) {
    SigningKit(m_temp.newFolder(), "Old Signer", -800, -30).sign(package());
    writeFile(package() / "index.html", "<html>changed</html>");
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Tampered);
    EXPECT_EQ(report.mismatched, Files{"index.html"});
}

struct BadInput {
    const char* name;
    std::function<void(VerifySignatureTest&)> make;
    const char* reason;
};

TEST_F(VerifySignatureTest, BadInputEndsInvalidWithAReasonAndNeverReadsOutside) {
    const std::vector<BadInput> cases = {
        {"malformed XML",
         [](VerifySignatureTest& t) { writeFile(t.signatureFile(), "<signatures><Signature"); },
         "not well-formed"},
        {"no signature inside", [](VerifySignatureTest& t) { writeFile(t.signatureFile(), "<signatures/>"); },
         "no signature"},
        {"a signature value changed",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             std::string text = readFile(b.signatureFile());
             const std::size_t at = text.find("<SignatureValue");
             const std::size_t value = text.find('>', at) + 5;
             text[value] = text[value] == 'A' ? 'B' : 'A';
             writeFile(b.signatureFile(), text);
         },
         "does not match"},
        {"a manifest digest changed after signing",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             replaceOnce(b.signatureFile(),
                         "<Reference URI=\"index.html\"><DigestMethod "
                         "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>",
                         "<Reference URI=\"index.html\"><DigestMethod "
                         "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/><DigestValue>AAAA");
         },
         "does not match"},
        {"an unparsable certificate",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             replaceOnce(b.signatureFile(), "<X509Certificate>", "<X509Certificate>AAAA");
         },
         "certificate cannot be read"},
        {"a reference to ../x",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package(), {{"../outside/secret", b.outside() / "secret"},
                                            {"index.html", b.package() / "index.html"}});
         },
         "leads out"},
        {"an encoded ..",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package(), {{"js/%2E%2E/%2e%2e/outside/secret", b.outside() / "secret"}});
         },
         "leads out"},
        {"an absolute path",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package(), {{(b.outside() / "secret").string(), b.outside() / "secret"}});
         },
         "absolute path"},
        {"a file URI",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package(),
                              {{"file://" + (b.outside() / "secret").string(), b.outside() / "secret"}});
         },
         "absolute URI"},
        {"a folder link leading out",
         [](VerifySignatureTest& t) {
             auto& b = t;
             fs::create_directory_symlink(b.outside(), b.package() / "lib");
             b.current().sign(b.package(), {{"lib/secret", b.outside() / "secret"}});
         },
         "through a link"},
        {"a signature file over 1 MiB",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             writeFile(b.signatureFile(),
                       readFile(b.signatureFile()) + "<!--" + std::string(1 << 20, ' ') + "-->");
         },
         "larger than 1 MiB"},
        {"an external entity",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             std::string text = readFile(b.signatureFile());
             text.insert(text.find("<signatures>"), "<!DOCTYPE signatures [<!ENTITY e SYSTEM \"file://" +
                                                        (b.outside() / "secret").string() + "\">]>\n");
             text.replace(text.find("</signatures>"), 0, "&e;");
             writeFile(b.signatureFile(), text);
         },
         "document type"},
        {"the signature file is a link",
         [](VerifySignatureTest& t) {
             auto& b = t;
             b.current().sign(b.package());
             fs::rename(b.signatureFile(), b.outside() / "signatures.xml");
             fs::create_symlink(b.outside() / "signatures.xml", b.signatureFile());
         },
         "through a link"},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(package() / "META-INF");
        fs::remove(package() / "lib");
        fs::create_directories(package() / "META-INF");
        c.make(*this);
        const SignatureReport report = verifySignature(package());
        EXPECT_EQ(report.status, SignatureStatus::Invalid);
        EXPECT_NE(report.reason.find(c.reason), std::string::npos) << report.reason;
        EXPECT_TRUE(report.mismatched.empty());
        expectSameWithWorkDoneAhead(package(), report);
    }
}

TEST(VerifySignatureFolderTest, AMissingFolderThrows) {
    EXPECT_THROW(verifySignature("/nonexistent/plugwell/extension"), fs::filesystem_error);
}

}  // namespace
