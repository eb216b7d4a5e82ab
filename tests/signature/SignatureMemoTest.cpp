/*
 * Checks that verification inside a SignatureMemo scope returns exactly what it would return
 * without one. This holds even when many package copies share identical signature files and are
 * checked in parallel. It also checks that nothing the memo kept outlives the scope: trust added
 * after one memo ends applies under the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "SigningKit.h"
#include "platform/BothCores.h"
#include "platform/TemporaryFolder.h"
#include "signature/TimestampRoots.h"
#include "signature/VerifySignature.h"

namespace fs = std::filesystem;
using namespace plugwell;
using plugwell::test::readFile;
using plugwell::test::SigningKit;
using plugwell::test::TimestampAuthority;
using plugwell::test::writeFile;

namespace {

class SignatureMemoTest : public ::testing::Test {
public:
    // Besides the minimal files, the package has a page and a script, so that copies can be
    // changed, extended or cut down in ways the report tells apart.
    void SetUp() override {
        if (!SigningKit::toolAvailable())
            GTEST_SKIP() << "xmlsec1 is not installed";
        writeFile(package() / "mimetype", "application/vnd.adobe.air-ucf-package+zip");
        writeFile(package() / "CSXS" / "manifest.xml", "<ExtensionManifest/>");
        writeFile(package() / "index.html", "<html></html>");
        // The script is 5000 bytes, so a later rewrite with another letter keeps the size and
        // differs only in content.
        writeFile(package() / "js" / "main.js", std::string(5000, 'j'));
    }

    fs::path package() const { return m_temp.path() / "package"; }
    // Each copy goes into a new temporary folder and includes META-INF. The copy therefore carries
    // byte-for-byte the same signatures.xml as the package.
    fs::path copyOfPackage() {
        const fs::path copy = m_temp.newFolder() / "copy";
        fs::copy(package(), copy, fs::copy_options::recursive);
        return copy;
    }

protected:
    TemporaryFolder m_temp{fs::temp_directory_path()};
};

// Copies carrying the very same signature file are each judged by their own files, on both cores
// as a listing checks them, exactly as without the memo.
TEST_F(SignatureMemoTest, CopiesOfOneSignatureFileAreEachJudgedByTheirOwnFiles) {
    // The certificate is valid from a day ago for a year, so untouched copies report Valid.
    SigningKit(m_temp.newFolder(), "Memo Signer", -1, 365).sign(package());
    struct Copy {
        fs::path folder;
        SignatureStatus status;
        std::vector<std::string> mismatched;
        std::vector<std::string> unlisted;
    };
    std::vector<Copy> copies;
    // Three rounds of four copies each (intact, changed, added, removed) give twelve folders that
    // all carry one signature file.
    for (int round = 0; round < 3; ++round) {
        copies.push_back({copyOfPackage(), SignatureStatus::Valid, {}, {}});
        const fs::path changed = copyOfPackage();
        writeFile(changed / "js" / "main.js", std::string(5000, 'k'));
        copies.push_back({changed, SignatureStatus::Tampered, {"js/main.js"}, {}});
        const fs::path added = copyOfPackage();
        writeFile(added / "extra.js", "alert(1)");
        copies.push_back({added, SignatureStatus::Tampered, {}, {"extra.js"}});
        const fs::path removed = copyOfPackage();
        fs::remove(removed / "index.html");
        copies.push_back({removed, SignatureStatus::Tampered, {"index.html"}, {}});
    }
    // One signed by another signer in between: other bytes, its own answer.
    const fs::path other = copyOfPackage();
    // The copied signatures.xml is removed before re-signing; otherwise sign would list it as
    // content.
    fs::remove_all(other / "META-INF");
    SigningKit(m_temp.newFolder(), "Old Signer", -800, -30).sign(other);
    // Inserted at index 2, so this copy sits among the copies of the first signature and is
    // checked between them. The check of reports[2] at the end relies on this index.
    copies.insert(copies.begin() + 2, {other, SignatureStatus::Expired, {}, {}});

    std::vector<SignatureReport> reports(copies.size());
    {
        // The memo lives only for this block, so the single-threaded comparison below runs without
        // it.
        const SignatureMemo memo;
        // Each task writes only its own slot of reports, which was sized beforehand, so the two
        // cores never share an element.
        onBothCores(copies.size(), [&](std::size_t i) { reports[i] = verifySignature(copies[i].folder); });
    }
    for (std::size_t i = 0; i < copies.size(); ++i) {
        SCOPED_TRACE(copies[i].folder.string());
        EXPECT_EQ(reports[i].status, copies[i].status) << reports[i].reason;
        EXPECT_EQ(reports[i].mismatched, copies[i].mismatched);
        EXPECT_EQ(reports[i].unlisted, copies[i].unlisted);
        const SignatureReport alone = verifySignature(copies[i].folder);
        EXPECT_EQ(reports[i].status, alone.status);
        EXPECT_EQ(reports[i].reason, alone.reason);
        EXPECT_EQ(reports[i].signer, alone.signer);
        EXPECT_EQ(reports[i].notAfter, alone.notAfter);
    }
    EXPECT_EQ(reports[2].signer, "Old Signer");
}

// What a memo remembered is gone with it: trust added afterwards counts for the same bytes.
TEST_F(SignatureMemoTest, AnEndedMemoLeavesNothingBehind) {
    // The certificate expired 30 days ago, and the stamp is dated 100 days ago, inside its
    // validity. The stamp alone could make it valid, but only once its authority is trusted.
    SigningKit(m_temp.newFolder(), "Stamped Signer", -800, -30).sign(package());
    const TimestampAuthority authority("Memo Test TSA");
    authority.stamp(package(), -100);
    {
        const SignatureMemo memo;
        EXPECT_EQ(verifySignature(package()).status, SignatureStatus::Expired);
        // The copy carries the same signature bytes, so within this memo it gets the same answer
        // as the package.
        EXPECT_EQ(verifySignature(copyOfPackage()).reason, "time-stamp not trusted");
    }
    // Trust in the authority's root is added only after the first memo has ended. Valid under the
    // new memo shows that the earlier Expired answer was not kept.
    ASSERT_TRUE(TimestampRoots::addForTests(authority.rootPem()));
    const SignatureMemo memo;
    const SignatureReport report = verifySignature(package());
    EXPECT_EQ(report.status, SignatureStatus::Valid) << report.reason;
    EXPECT_EQ(report.reason, "");
}

}  // namespace
