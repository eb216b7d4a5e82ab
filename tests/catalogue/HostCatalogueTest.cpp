#include <gtest/gtest.h>

#include <optional>

#include "Sandbox.h"
#include "catalogue/HostCatalogue.h"

namespace plugwell {
namespace {

using test::Sandbox;

std::vector<std::string> signatures(const std::vector<AdobeApp>& apps) {
    std::vector<std::string> codes;
    for (const AdobeApp& app : apps)
        codes.push_back(app.signature);
    return codes;
}

TEST(HostDiscovery, ReadsEverySupportedCatalogueFile) {
    Sandbox box;
    box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");

    const std::vector<AdobeApp> apps = readHostCatalogue(box.folders(), "");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].signature, "PHXS");
    EXPECT_EQ(apps[0].name, "Adobe Photoshop 2024");
    EXPECT_EQ(apps[0].version, "25.0");
    EXPECT_EQ(apps[0].product, "photoshop");
    EXPECT_EQ(apps[0].installDir, box.root() / "Applications" / "Adobe Photoshop 2024");
}

TEST(HostDiscovery, SkipsWhatIsNotASupportedWellFormedCatalogueFile) {
    Sandbox box;
    box.addHost("a.xml", "ILST", "Illustrator", "28", "Illustrator-28");
    box.addHost("b.XML", "IDSN", "InDesign", "19", "InDesign-19");          // upper-case ending still counts
    box.addHost("c.xml.bak", "PHXS", "Photoshop", "25", "Photoshop-25");    // ".xml" not at the end
    box.addHost("d.xml", "ACRO", "Acrobat", "23", "Acrobat-23");            // not a supported code
    box.addHost("e.xml", "", "Nameless", "1", "Nameless-1");                // no product code
    box.addHost("h.xml", "AME", "Media Encoder", "25", "MediaEncoder-25");  // known to CEP, not looked for
    box.write("Library/Application Support/Adobe/PCF/f.xml", "<Configuration><Payload>");  // malformed
    box.write("Library/Application Support/Adobe/PCF/g.xml",
              "<C><Payload><Data key=\"SAPCode\"/></Payload></C>");  // code without text

    std::vector<std::string> codes = signatures(readHostCatalogue(box.folders(), ""));
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, (std::vector<std::string>{"IDSN", "ILST"}));
}

TEST(HostDiscovery, NeverResolvesExternalEntities) {
    Sandbox box;
    box.write(
        "Library/Application Support/Adobe/PCF/h.xml",
        "<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><C><Payload>"
        "<Data key=\"SAPCode\">AEFT</Data></Payload><Other><Data key=\"DisplayName\">&e;</Data></Other></C>");
    const std::vector<AdobeApp> apps = readHostCatalogue(box.folders(), "");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].name.find("root:"), std::string::npos);
}

struct FilterCase {
    const char* filter;
    std::vector<std::string> expected;
};

void PrintTo(const FilterCase& c, std::ostream* os) {
    *os << "filter '" << c.filter << "'";
}

class HostFilterTest : public ::testing::TestWithParam<FilterCase> {};

TEST_P(HostFilterTest, ComparesTheWholeProductWordWithoutRegardToCase) {
    Sandbox box;
    box.addHost("ps.xml", "PHXS", "Photoshop", "25", "Photoshop-25.0");
    box.addHost("ai.xml", "ILST", "Illustrator", "28", "ILLUSTRATOR-28.0");
    box.addHost("odd.xml", "IDSN", "InDesign", "19", "InDesign");  // no "-": empty product word

    std::vector<std::string> codes = signatures(readHostCatalogue(box.folders(), GetParam().filter));
    std::sort(codes.begin(), codes.end());
    EXPECT_EQ(codes, GetParam().expected) << "filter '" << GetParam().filter << "'";
}

INSTANTIATE_TEST_SUITE_P(Filters, HostFilterTest,
                         ::testing::Values(FilterCase{"", {"IDSN", "ILST", "PHXS"}},
                                           FilterCase{"photoshop", {"PHXS"}},
                                           FilterCase{"PHOTOSHOP", {"PHXS"}},
                                           FilterCase{"illustrator", {"ILST"}}, FilterCase{"photo", {}},
                                           FilterCase{"photoshop,illustrator", {}},
                                           FilterCase{"indesign", {}}));

TEST(HostDiscovery, KeepsDuplicatesAndLeavesMissingValuesEmpty) {
    Sandbox box;
    box.addHost("one.xml", "PHXS", "Photoshop", "", "");
    box.addHost("two.xml", "phxs", "", "25", "Photoshop-25");

    std::vector<AdobeApp> apps = readHostCatalogue(box.folders(), "");
    ASSERT_EQ(apps.size(), 2u);
    std::sort(apps.begin(), apps.end(), [](const AdobeApp& a, const AdobeApp& b) { return a.name > b.name; });
    EXPECT_EQ(apps[0].version, "");
    EXPECT_EQ(apps[0].product, "");
    EXPECT_EQ(apps[1].signature, "phxs");
    EXPECT_FALSE(apps[1].installDir.has_value());  // no display name, no folder
}

TEST(HostDiscovery, WhiteSpaceValueIsTheValueNotAReasonToSkipTheHost) {
    Sandbox box;
    box.addHost("ps.xml", "PHXS", "Photoshop", " ", " ");
    const std::vector<AdobeApp> apps = readHostCatalogue(box.folders(), "");
    ASSERT_EQ(apps.size(), 1u);
    EXPECT_EQ(apps[0].version, " ");
    EXPECT_EQ(apps[0].product, "");  // no "-" in the specifier
}

TEST(HostDiscovery, DisplayNameIsOneFolderNameInTheApplicationsFolder) {
    Sandbox box;
    const std::filesystem::path applications = box.root() / "Applications";
    const std::pair<const char*, std::optional<std::filesystem::path>> cases[] = {
        {"/etc", applications / ":etc"},
        {"../../Users/me/Documents", applications / "..:..:Users:me:Documents"},
        {"Adobe/Photoshop", applications / "Adobe:Photoshop"},
        {"..", std::nullopt},
        {".", std::nullopt},
        {"..Photoshop", applications / "..Photoshop"},
    };
    for (const auto& [name, folder] : cases) {
        std::filesystem::remove_all(box.root() / "Library");
        box.addHost("ps.xml", "PHXS", name, "25.0", "Photoshop-25.0-mac");
        const std::vector<AdobeApp> apps = readHostCatalogue(box.folders(), "");
        ASSERT_EQ(apps.size(), 1u) << name;
        EXPECT_EQ(apps[0].name, name);  // shown as written
        EXPECT_EQ(apps[0].installDir, folder) << name;
    }
}

TEST(HostDiscovery, MissingFoldersGiveAnEmptyList) {
    Sandbox box;
    EXPECT_TRUE(readHostCatalogue(box.folders(), "").empty());
    box.write("Library/Application Support/Adobe/readme.txt", "no PCF here");
    EXPECT_TRUE(readHostCatalogue(box.folders(), "").empty());
}

}  // namespace
}  // namespace plugwell
