/*
 * Runs the verifier over a folder of real .zxp packages, skipping when that folder is absent. Each
 * package is unzipped into its own temporary folder before it is checked. The name lists sort the
 * packages by expected outcome: unsigned, stamped by a trusted authority, stamped by an untrusted
 * one, or stamped through a root that only some platforms' stores hold. Other tests damage
 * extracted copies in set ways and check how the damage is reported.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "SigningKit.h"
#include "platform/TemporaryFolder.h"
#include "signature/VerifySignature.h"
#include "zip/ReadZip.h"

namespace fs = std::filesystem;
using namespace plugwell;
using plugwell::test::readFile;
using plugwell::test::writeFile;

namespace {

// PLUGWELL_REALWORLD is a path defined for the build, and the packages sit in its zxp subfolder.
const fs::path kPackages = fs::path(PLUGWELL_REALWORLD) / "zxp";

// Packages shipped without META-INF/signatures.xml.
const std::vector<std::string> kUnsigned = {"Bielicoman__mastercolor-plugin__MasterColor.zxp",
                                            "TomByrne__Flash2Svg__flash2svg.zxp",
                                            "TomByrne__Flash2Svg__inPlaceClipboard.zxp"};
// Packages whose signature carries an RFC 3161 timestamp from an authority that chains to a public
// root of the system's store (DigiCert, Starfield), with its time.
const std::map<std::string, std::string> kStamped = {
    {"TomByrne__Flash2Svg__Flash2Svg_v3.58.1.zxp", "2023-03-01T19:56:49Z"},
    {"adamplouff__CEP-Skelotron__Skelotron.zxp", "2019-05-23T20:04:07Z"},
    {"adobe-photoshop__generator-panels__Generator_Config.zxp", ""},
    {"miasmos__clipboy-extension__clipboy-youtube-package.zxp", ""},
};
// Stamped by an authority whose own self-signed root no system trusts (Safe Creative): the stamp
// verifies but does not count, and the certificate, still current, decides alone.
const std::vector<std::string> kStampedByUntrusted = {
    "Astui__astui-for-illustrator__com.astui.ill.1537895473.zxp",
    "iconifyit__ae-keyframes-to-curves__cep-boilerplate-0.0.1-r12.zxp"};
// Stamped through "Thawte Timestamping CA", a root of Apple's and Windows' stores but not of the
// Mozilla bundle Linux ships; its certificate has expired, so the stamp alone keeps it valid.
const std::string kStampedThroughThawte = "Ttevelde__NemoMenu__com.olo.NemoMenu-0.0.1.zxp";

// Each extract call gets its own temporary folder, so a test may extract the same package several
// times and change each copy separately.
class RealPackagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!fs::is_directory(kPackages))
            GTEST_SKIP() << "no real packages at " << kPackages;
    }
    // The two true flags are passed to readZip as they stand; the result is the unpacked package
    // rooted at the returned folder.
    fs::path extract(const std::string& name) {
        fs::path folder = m_temp.newFolder() / "extension";
        PKZip::readZip(kPackages / name, folder, true, true);
        return folder;
    }
    TemporaryFolder m_temp{fs::temp_directory_path()};
};

// Every .zxp in the folder is verified. Any package not named in kUnsigned is treated as
// vendor-signed and must report a signer, no mismatched or unlisted files, and the timestamp
// outcome for its list.
TEST_F(RealPackagesTest, VendorSignedPackagesVerifyAndUnsignedOnesSaySo) {
    int signedCount = 0;
    for (const auto& entry : fs::directory_iterator(kPackages)) {
        if (entry.path().extension() != ".zxp")
            continue;
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        const SignatureReport report = verifySignature(extract(name));
        const bool isUnsigned = std::find(kUnsigned.begin(), kUnsigned.end(), name) != kUnsigned.end();
        if (isUnsigned) {
            EXPECT_EQ(report.status, SignatureStatus::Unsigned);
            continue;
        }
        ++signedCount;
        // Without a trusted timestamp, the status depends on today's date against the
        // certificate's notAfter, so either status is accepted.
        EXPECT_TRUE(report.status == SignatureStatus::Valid || report.status == SignatureStatus::Expired)
            << signatureStatusName(report.status) << ": " << report.reason;
        EXPECT_FALSE(report.signer.empty());
        EXPECT_TRUE(report.mismatched.empty());
        EXPECT_TRUE(report.unlisted.empty());
        // Looked up before the branches, but used only when the package is neither
        // untrusted-stamped nor the Thawte one.
        const auto stamped = kStamped.find(name);
        if (std::find(kStampedByUntrusted.begin(), kStampedByUntrusted.end(), name) !=
            kStampedByUntrusted.end()) {
            EXPECT_TRUE(report.timestamp.empty());
            EXPECT_EQ(report.reason, "time-stamp not trusted");
            EXPECT_EQ(report.status, SignatureStatus::Valid);
        } else if (name == kStampedThroughThawte) {
            // The result depends on whether the local store holds the stamping root. If it does
            // not, the stamp is ignored and the expired certificate decides.
            if (report.timestamp.empty()) {
                EXPECT_EQ(report.reason, "time-stamp not trusted");
                EXPECT_EQ(report.status, SignatureStatus::Expired);
            } else {
                EXPECT_EQ(report.timestamp, "2018-04-06T11:34:21Z");
                EXPECT_EQ(report.status, SignatureStatus::Valid);
            }
#ifndef __APPLE__
            EXPECT_TRUE(report.timestamp.empty()) << "Linux's bundle holds no Thawte Timestamping CA";
#endif
        } else if (stamped == kStamped.end()) {
            EXPECT_TRUE(report.timestamp.empty());
        } else {
            EXPECT_FALSE(report.timestamp.empty());
            // An empty expected time in kStamped means only the presence of a timestamp is
            // checked.
            if (!stamped->second.empty()) {
                EXPECT_EQ(report.timestamp, stamped->second);
            }
            // A timestamp taken while the certificate was valid keeps the signature valid.
            EXPECT_EQ(report.status, SignatureStatus::Valid);
        }
    }
    // Pins the number of signed packages in the folder, so that a package which fails to enumerate
    // or goes missing fails the test.
    EXPECT_EQ(signedCount, 17);
}

// For each package, three fresh copies are damaged in different ways: one byte changed, one file
// removed, one file added. The report must name exactly the file concerned.
TEST_F(RealPackagesTest, TamperedCopiesOfVendorPackagesAreTampered) {
    // Plain, timestamped, and signed with the old signature-method URI.
    for (const std::string name :
         {"Adobe-CEP__Samples__PProPanel.zxp", "Ttevelde__NemoMenu__com.olo.NemoMenu-0.0.1.zxp",
          "TomByrne__Flash2Svg__Flash2Svg_v3.58.1.zxp"}) {
        SCOPED_TRACE(name);
        const fs::path changed = extract(name);
        std::string mimetype = readFile(changed / "mimetype");
        ASSERT_FALSE(mimetype.empty());
        // Flipping the low bit of the last byte keeps the length but changes the digest.
        mimetype.back() ^= 1;
        writeFile(changed / "mimetype", mimetype);
        SignatureReport report = verifySignature(changed);
        EXPECT_EQ(report.status, SignatureStatus::Tampered);
        EXPECT_EQ(report.mismatched, std::vector<std::string>{"mimetype"});

        const fs::path removed = extract(name);
        fs::remove(removed / "mimetype");
        // A listed file that is missing is reported among the mismatched, not in a list of its
        // own.
        report = verifySignature(removed);
        EXPECT_EQ(report.status, SignatureStatus::Tampered);
        EXPECT_EQ(report.mismatched, std::vector<std::string>{"mimetype"});

        const fs::path added = extract(name);
        writeFile(added / "META-INF" / "extra.js", "alert(1)");
        report = verifySignature(added);
        EXPECT_EQ(report.status, SignatureStatus::Tampered);
        // A new file under META-INF must still appear as unlisted, so only the signature file
        // itself is excused from the listing.
        EXPECT_EQ(report.unlisted, std::vector<std::string>{"META-INF/extra.js"});
    }
}

// The sample carries exactly one certificate, and its notAfter is known before any change, so the
// emptied notAfter afterwards comes from the failed check.
TEST_F(RealPackagesTest, TheVendorSampleWithItsCertificateRedatedIsInvalid) {
    const fs::path folder = extract("Adobe-CEP__Samples__PProPanel.zxp");
    const std::vector<std::vector<unsigned char>> carried = test::carriedCertificates(folder);
    ASSERT_EQ(carried.size(), 1u);
    ASSERT_EQ(verifySignature(folder).notAfter, "2025-07-31T19:33:01Z");

    test::carryCertificates(folder, {test::redated(carried[0], "49")});
    const SignatureReport report = verifySignature(folder);
    EXPECT_EQ(report.status, SignatureStatus::Invalid);
    EXPECT_EQ(report.reason, "the certificate's own signature does not verify");
    EXPECT_TRUE(report.notAfter.empty());
}

// The signature method URI in this package must still be read as RSA-SHA1. Corrupting only the
// signature value leaves every reference digest intact.
TEST_F(RealPackagesTest, TheOldSignatureMethodUriIsStillCheckedAsRsaSha1) {
    const fs::path folder = extract("TomByrne__Flash2Svg__Flash2Svg_v3.58.1.zxp");
    const fs::path file = folder / "META-INF" / "signatures.xml";
    std::string text = readFile(file);
    ASSERT_NE(text.find("http://www.w3.org/TR/xmldsig-core#rsa-sha1"), std::string::npos);
    // The signed part is untouched, so only the RSA-SHA1 check itself can notice.
    const std::size_t at = text.find('>', text.find("<SignatureValue")) + 10;
    // The character ten past the closing '>' of the SignatureValue tag lies inside the base64
    // value. Swapping between 'A' and 'B' always changes it and keeps it valid base64.
    text[at] = text[at] == 'A' ? 'B' : 'A';
    writeFile(file, text);
    const SignatureReport report = verifySignature(folder);
    // All the files still match their digests, so the failure shows as Invalid rather than
    // Tampered.
    EXPECT_EQ(report.status, SignatureStatus::Invalid);
}

}  // namespace
