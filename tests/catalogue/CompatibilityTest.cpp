#include <gtest/gtest.h>

#include "catalogue/Compatibility.h"

namespace plugwell {
namespace {

struct VersionCase {
    const char* a;
    const char* b;
    int order;  // sign of compareVersions(a, b)
};

class CompareVersionsTest : public ::testing::TestWithParam<VersionCase> {};

TEST_P(CompareVersionsTest, ComparesPartByPartAsNumbers) {
    const VersionCase& c = GetParam();
    const int order = compareVersions(c.a, c.b);
    EXPECT_EQ((order > 0) - (order < 0), c.order) << c.a << " vs " << c.b;
    const int reverse = compareVersions(c.b, c.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -c.order) << c.b << " vs " << c.a;
}

INSTANTIATE_TEST_SUITE_P(Pairs, CompareVersionsTest,
                         ::testing::Values(VersionCase{"1.10", "1.9", 1}, VersionCase{"2", "2.0.0", 0},
                                           VersionCase{"2.0.1", "2", 1}, VersionCase{"1.02", "1.2", 0},
                                           VersionCase{"10.0", "9.9.9", 1}, VersionCase{"", "0", 0},
                                           VersionCase{"1.0.0", "1.0.0-beta", 1},
                                           VersionCase{"1.0.0b", "1.0.0a", 1},
                                           VersionCase{"99999999999999999999.1", "99999999999999999999.0", 1},
                                           VersionCase{"3.1.0", "3.1.0", 0}));

TEST(VersionChange, NamesTheChangeAgainstTheInstalledVersion) {
    EXPECT_EQ(versionChange(std::nullopt, "1.0"), VersionChange::New);
    EXPECT_EQ(versionChange("1.9", "1.10"), VersionChange::Upgrade);
    EXPECT_EQ(versionChange("2.0", "2"), VersionChange::Reinstall);
    EXPECT_EQ(versionChange("2.0.1", "2.0"), VersionChange::Downgrade);
    EXPECT_EQ(versionChangeName(VersionChange::Downgrade), "downgrade");
}

struct FitCase {
    const char* manifestCode;
    const char* range;
    const char* hostCode;
    const char* hostVersion;
    bool fits;
};

void PrintTo(const FitCase& c, std::ostream* os) {
    *os << c.manifestCode << ' ' << c.range << " on " << c.hostCode << ' ' << c.hostVersion;
}

class HostFitTest : public ::testing::TestWithParam<FitCase> {};

// check asks with the package's manifest, list and the app with the installed record: one answer.
TEST_P(HostFitTest, AHostFitsWhenItsCodeIsListedAndItsVersionInRange) {
    const FitCase& c = GetParam();
    Manifest manifest;
    manifest.hosts.push_back({c.manifestCode, c.range, readVersionRange(c.range)});
    AdobeApp app;
    app.signature = c.hostCode;
    app.version = c.hostVersion;
    EXPECT_EQ(hostFits(manifest.hosts[0], app), c.fits);
    EXPECT_EQ(compatibleHosts(manifest, {app}).size(), c.fits ? 1u : 0u);
    const AdobeExtension installed = extensionFromManifest(manifest, "/extensions/x", ExtensionScope::System);
    EXPECT_EQ(compatibleHosts(installed, {app}).size(), c.fits ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFitTest,
    ::testing::Values(FitCase{"PHXS", "[22.0,99.9]", "PHXS", "25.1.0", true},
                      FitCase{"PHSP", "[22.0,99.9]", "PHXS", "25.1.0", true},  // one product, two codes
                      FitCase{"phxs", "[22.0,99.9]", "PHSP", "25.1.0", true},
                      FitCase{"ILST", "[22.0,99.9]", "PHXS", "25.1.0", false},
                      FitCase{"PHXS", "[26.0,99.9]", "PHXS", "25.1.0", false},  // too old
                      FitCase{"PHXS", "[14.0,24.9]", "PHXS", "25.1.0", false},  // too new
                      FitCase{"PHXS", "25.0", "PHXS", "25.1.0", true},          // a bare minimum
                      FitCase{"PHXS", "26", "PHXS", "25.1.0", false},
                      FitCase{"PHXS", "", "PHXS", "25.1.0", true},             // no version: any
                      FitCase{"AEFT", "[14.0,17.0]", "AEFT", "17.0.2", true},  // the whole 17.0 line
                      FitCase{"AEFT", "[14.0,17.0)", "AEFT", "17.0.2", false},
                      FitCase{"AEFT", "(17.0,18.0]", "AEFT", "17.0", false},
                      FitCase{"AEFT", "[14.0,17.0)", "AEFT", "16.9.9", true},
                      FitCase{"AEFT", "(17.0,18.0]", "AEFT", "17.0.1", true},
                      FitCase{"PHXS", "[22.0,25.0)", "PHSP", "25.0", false},  // an alias and an open bound
                      FitCase{" phsp ", "25.0", "PHXS", "25.0", true},        // blanks around a code
                      FitCase{"PHXSX", "", "PHXS", "25.0", false},            // a code is never cut
                      FitCase{"AME", "[1,99]", "ame", "25.0", true},
                      FitCase{"AEFX", "", "AEFT", "25.0", false},
                      FitCase{"IDSN", "[18.0,99.9]", "IDSN", "", false},  // unknown host version
                      FitCase{"", "", "PHXS", "25.0", false}));

TEST(HostDescription, NamesTheProductsAndTheirRanges) {
    Manifest manifest;
    for (const auto& [code, version] :
         std::vector<std::pair<std::string, std::string>>{{"PHSP", "[22.0,99.9]"},
                                                          {"PHXS", "[22.0,99.9]"},
                                                          {"ILST", "25.0"},
                                                          {"AEFT", "[1,2)"},
                                                          {"XYZW", ""}}) {
        manifest.hosts.push_back({code, version, readVersionRange(version)});
    }
    EXPECT_EQ(describeHosts(manifest),
              "Photoshop 22.0 to 99.9, Illustrator 25.0 or later, After Effects 1 to before 2, XYZW");
}

}  // namespace
}  // namespace plugwell
