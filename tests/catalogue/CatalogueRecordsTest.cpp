#include <gtest/gtest.h>

#include "catalogue/AdobeExtension.h"

namespace plugwell {
namespace {

AdobeExtension declaring(std::initializer_list<const char*> codes) {
    AdobeExtension extension;
    for (const char* code : codes) {
        HostApp host;
        host.AppCode = code;
        extension.HostApps.push_back(host);
    }
    return extension;
}

TEST(HostApp, FieldsCutAtTheirWidthAndReadBackUpToTheFirstZero) {
    HostApp host;
    EXPECT_TRUE(host.AppCode.empty());
    host.AppCode = "PHXSX";
    host.MinVersion = "123456789012345";
    host.MaxVersion = std::string("9.0\0junk", 8);
    EXPECT_EQ(host.AppCode.str(), "PHXS");
    EXPECT_EQ(host.MinVersion.str(), "12345678901");
    EXPECT_EQ(host.MaxVersion.str(), "9.0");
    host.AppCode = "ID";
    EXPECT_EQ(host.AppCode.str(), "ID");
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
    EXPECT_EQ(extension.HasApp(GetParam().code), GetParam().expected) << GetParam().code;
}

INSTANTIATE_TEST_SUITE_P(Codes, HasAppTest,
                         ::testing::Values(HasAppCase{"PHXS", true}, HasAppCase{"phxs", true},
                                           HasAppCase{"PhXs", true}, HasAppCase{"PHSP", false},
                                           HasAppCase{"PHX", false}, HasAppCase{"", false},
                                           HasAppCase{"ILST", true},  // stored cut to four bytes
                                           HasAppCase{"ILSTR", false}));

TEST(AdobeExtension, WithoutHostsDeclaresNothing) {
    const AdobeExtension extension;
    EXPECT_TRUE(extension.HostApps.empty());
    EXPECT_FALSE(extension.HasApp(""));
    EXPECT_FALSE(extension.HasApp("PHXS"));
}

}  // namespace
}  // namespace plugwell
