#include <gtest/gtest.h>

#include "catalogue/AdobeExtension.h"

namespace plugwell {
namespace {

AdobeExtension declaring(std::initializer_list<const char*> codes) {
    AdobeExtension extension;
    for (const char* code : codes) {
        extension.hostApps.push_back({code, "", {}});
    }
    return extension;
}

TEST(AdobeExtension, KeepsWhatTheManifestSaysWhole) {
    Manifest manifest = readManifest(
        "<ExtensionManifest ExtensionBundleId=\"com.example.long\" ExtensionBundleVersion=\"1\">"
        "<ExecutionEnvironment><HostList><Host Name=\"PHXSX\" Version=\"[22.0.0.123456,99.9.9.999999)\"/>"
        "</HostList><RequiredRuntimeList><RequiredRuntime Name=\"CSXS\" Version=\"11.0\"/>"
        "</RequiredRuntimeList></ExecutionEnvironment></ExtensionManifest>");
    const AdobeExtension extension =
        extensionFromManifest(std::move(manifest), "/extensions/long", ExtensionScope::User);

    EXPECT_EQ(extension.name, "com.example.long");  // no name: the bundle id stands for it
    ASSERT_EQ(extension.hostApps.size(), 1u);
    // Codes and bounds of any length, and whether a bound is included, as written.
    EXPECT_EQ(extension.hostApps[0].code, "PHXSX");
    EXPECT_EQ(extension.hostApps[0].range.min, "22.0.0.123456");
    EXPECT_EQ(extension.hostApps[0].range.max, "99.9.9.999999");
    EXPECT_FALSE(extension.hostApps[0].range.maxIncluded);
    EXPECT_EQ(extension.requiredRuntime, "11.0");
    EXPECT_EQ(extension.path, std::filesystem::path("/extensions/long"));
    EXPECT_EQ(extension.scope, ExtensionScope::User);
}

struct HasAppCase {
    const char* code;
    bool expected;
};

void PrintTo(const HasAppCase& c, std::ostream* os) {
    *os << '"' << c.code << "\" -> " << c.expected;
}

class HasAppTest : public ::testing::TestWithParam<HasAppCase> {};

TEST_P(HasAppTest, MatchesWholeCodesWithoutRegardToCase) {
    const AdobeExtension extension = declaring({"PHXS", "ILSTR"});
    EXPECT_EQ(extension.hasApp(GetParam().code), GetParam().expected) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Codes, HasAppTest,
                         ::testing::Values(HasAppCase{"PHXS", true}, HasAppCase{"phxs", true},
                                           HasAppCase{"PhXs", true}, HasAppCase{"PHSP", false},
                                           HasAppCase{"PHX", false}, HasAppCase{"", false},
                                           HasAppCase{"ILST", false},  // never a cut of a longer code
                                           HasAppCase{"ILSTR", true}));

TEST(AdobeExtension, WithoutHostsDeclaresNothing) {
    const AdobeExtension extension;
    EXPECT_TRUE(extension.hostApps.empty());
    EXPECT_FALSE(extension.hasApp(""));
    EXPECT_FALSE(extension.hasApp("PHXS"));
}

}  // namespace
}  // namespace plugwell
