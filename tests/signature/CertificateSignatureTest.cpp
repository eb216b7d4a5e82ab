/*
 * Checks that verifySignature accepts a certificate only once its own signature verifies,
 * following issuers through the certificates written into KeyInfo. Each test signs a two-file
 * package with a SigningKit. It then rewrites the carried certificates with carryCertificates,
 * redated or reordered copies, and checks the status and reason in the report. One chain of root,
 * intermediate, signer and a look-alike impostor branch is generated once and shared by every
 * test, because making RSA keys is slow.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "SigningKit.h"
#include "platform/TemporaryFolder.h"
#include "signature/VerifySignature.h"

namespace fs = std::filesystem;
using namespace plugwell;
using plugwell::test::carriedCertificates;
using plugwell::test::carryCertificates;
using plugwell::test::redated;
using plugwell::test::SigningKit;
using plugwell::test::writeFile;

namespace {

using Der = std::vector<unsigned char>;

// The exact reason reported when a carried certificate fails its own signature check. It is shared
// by a whole-reason check and by substring checks.
constexpr const char* kDoesNotVerify = "the certificate's own signature does not verify";

// The fields of a certificate KeyInfo carries count only once its own signature verifies: by its
// own key when it is self-signed, otherwise by its issuer's, up a chain made of what KeyInfo
// carries. Nobody need trust the chain.
class CertificateSignatureTest : public ::testing::Test {
public:
    // Skips the test when the xmlsec1 command is missing, because every signing goes through it.
    // It then writes a minimal package of a mimetype and a manifest for the tests to sign.
    void SetUp() override {
        if (!SigningKit::toolAvailable())
            GTEST_SKIP() << "xmlsec1 is not installed";
        writeFile(package() / "mimetype", "application/vnd.adobe.air-ucf-package+zip");
        writeFile(package() / "CSXS" / "manifest.xml", "<ExtensionManifest/>");
    }

    // The package lives inside the per-test temporary folder, so each test starts from an unsigned
    // package.
    fs::path package() const { return m_temp.path() / "package"; }

    // A root that issued an intermediate that issued the signer, all made once for the whole suite.
    struct Chain {
        // Only the kits the tests sign with or carry are kept. The impostor authority exists only
        // to issue signedByImpostor.
        SigningKit root, intermediate, signer, signedByImpostor;
    };
    // Both statics are made on first use and live to program exit. The folder is declared first,
    // so its files outlive the moved kits that refer to key.pem and cert.pem inside it. Each kit
    // reads its issuer's files, so the kits must be made in this order.
    static const Chain& chain() {
        static TemporaryFolder folder{fs::temp_directory_path()};
        static const Chain made = [] {
            SigningKit root(folder.newFolder(), "Plugwell Test Root", -10, 3650);
            SigningKit intermediate(folder.newFolder(), "Plugwell Test Intermediate", root, true);
            SigningKit signer(folder.newFolder(), "Plugwell Chained Signer", intermediate, false);
            // Another authority under the intermediate's very name, and a signer it issued.
            SigningKit impostor(folder.newFolder(), "Plugwell Test Intermediate", root, true);
            SigningKit signedByImpostor(folder.newFolder(), "Plugwell Chained Signer", impostor, false);
            return Chain{std::move(root), std::move(intermediate), std::move(signer),
                         std::move(signedByImpostor)};
        }();
        return made;
    }

protected:
    TemporaryFolder m_temp{fs::temp_directory_path()};
};

// The certificate runs from 800 days ago to 30 days ago, so an honest verification reports
// Expired.
TEST_F(CertificateSignatureTest, ARedatedSelfSignedCertificateIsInvalidNotValid) {
    SigningKit(m_temp.newFolder(), "Old Signer", -800, -30).sign(package());
    ASSERT_EQ(verifySignature(package()).status, SignatureStatus::Expired);

    // The signature over the files still verifies with the certificate's key; only the
    // certificate's own signature shows that its dates were changed.
    carryCertificates(package(), {redated(carriedCertificates(package()).at(0), "49")});
    // Rewriting the year of notAfter leaves the certificate's signature over the old bytes
    // unchanged, so it no longer verifies.
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Invalid);
    EXPECT_EQ(report.reason, kDoesNotVerify);
    EXPECT_TRUE(report.notAfter.empty()) << "an unverified date is never shown: " << report.notAfter;
    EXPECT_TRUE(report.signer.empty());
}

// Table-driven test: each case signs with one kit, replaces the carried certificates, and expects
// a status plus a fragment of the reason.
TEST_F(CertificateSignatureTest, AChainIsFollowedThroughTheCertificatesKeyInfoCarries) {
    struct Case {
        const char* name;
        const SigningKit& signer;
        // The remaining certificates may come in any order; the second case shows that the
        // verifier finds issuers by searching the carried set, not by position.
        std::vector<Der> carried;  // the first is the signer's
        SignatureStatus status;
        const char* reason;  // a part of it
    };
    const Chain& c = chain();
    const Der root = c.root.certificate();
    const Der intermediate = c.intermediate.certificate();
    const Der signer = c.signer.certificate();
    const Case cases[] = {
        {"signer, intermediate and root", c.signer, {signer, intermediate, root}, SignatureStatus::Valid, ""},
        {"in another order", c.signer, {signer, root, intermediate}, SignatureStatus::Valid, ""},
        {"an intermediate whose issuer is not carried",
         c.signer,
         {signer, intermediate},
         SignatureStatus::Invalid,
         "\"Plugwell Test Intermediate\", up the certificate's chain, cannot be checked"},
        {"a signer whose issuer is not carried",
         c.signer,
         {signer, root},
         SignatureStatus::Invalid,
         "the certificate's own signature cannot be checked"},
        {"a signer the carried intermediate did not sign",
         c.signedByImpostor,
         {c.signedByImpostor.certificate(), intermediate, root},
         SignatureStatus::Invalid,
         kDoesNotVerify},
        {"a redated signer",
         c.signer,
         {redated(signer, "49"), intermediate, root},
         SignatureStatus::Invalid,
         kDoesNotVerify},
        {"a redated intermediate",
         c.signer,
         {signer, redated(intermediate, "49"), root},
         SignatureStatus::Invalid,
         "\"Plugwell Test Intermediate\", up the certificate's chain, does not verify"},
    };
    // All cases reuse one package folder, so each round rebuilds its signature from scratch.
    for (const Case& one : cases) {
        SCOPED_TRACE(one.name);
        // sign covers every regular file under the package, so the previous round's signatures.xml
        // must go first. Otherwise it would be listed as signed content.
        fs::remove_all(package() / "META-INF");
        one.signer.sign(package());
        carryCertificates(package(), one.carried);
        const SignatureReport report = verifySignature(package());
        EXPECT_EQ(report.status, one.status) << report.reason;
        // A Valid case expects an empty fragment, and find("") always returns 0, so only failing
        // cases really constrain the reason.
        EXPECT_NE(report.reason.find(one.reason), std::string::npos) << report.reason;
        if (one.status == SignatureStatus::Valid) {
            EXPECT_EQ(report.signer, "Plugwell Chained Signer");
            EXPECT_EQ(report.issuer, "Plugwell Test Intermediate");
            EXPECT_FALSE(report.selfSigned);
        }
    }
}

// Without the root in KeyInfo, the chain ends at the intermediate and fails. Pointing the store at
// a file that holds the root lets the same chain verify.
TEST_F(CertificateSignatureTest, AChainMayEndAtARootOfTheSystemsStore) {
    const fs::path roots = m_temp.path() / "roots.pem";
    writeFile(roots, chain().root.certificatePem());
    chain().signer.sign(package());
    carryCertificates(package(), {chain().signer.certificate(), chain().intermediate.certificate()});
    ASSERT_EQ(verifySignature(package()).status, SignatureStatus::Invalid);

    // OpenSSL reads the system's store from here when it is set.
    ::setenv("SSL_CERT_FILE", roots.c_str(), 1);
    // The variable is cleared right after this call, before any check, so later tests see the
    // default store again.
    const SignatureReport report = verifySignature(package());
    ::unsetenv("SSL_CERT_FILE");
    EXPECT_EQ(report.status, SignatureStatus::Valid) << report.reason;
}

}  // namespace
