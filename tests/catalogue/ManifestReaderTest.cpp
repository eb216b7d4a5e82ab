#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "catalogue/ManifestReader.h"
#include "platform/TemporaryFolder.h"

namespace plugwell {
namespace {

struct RangeCase {
    const char* text;
    const char* min;
    const char* max;
    bool minIncluded;
    bool maxIncluded;
};

void PrintTo(const RangeCase& c, std::ostream* os) {
    *os << '"' << c.text << '"';
}

class VersionRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(VersionRangeTest, ReadsBoundsAsTheSchemaDoes) {
    const RangeCase& c = GetParam();
    const VersionRange range = readVersionRange(c.text);
    EXPECT_EQ(range.min, c.min);
    EXPECT_EQ(range.max, c.max);
    EXPECT_EQ(range.minIncluded, c.minIncluded);
    EXPECT_EQ(range.maxIncluded, c.maxIncluded);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionRangeTest,
    ::testing::Values(
        RangeCase{"[14.0,99.9]", "14.0", "99.9", true, true},
        RangeCase{"[11.0,99.9)", "11.0", "99.9", true, false}, RangeCase{"(1,2]", "1", "2", false, true},
        RangeCase{"25.0", "25.0", "", true, true},  // a bare version is a minimum
        RangeCase{"19", "19", "", true, true}, RangeCase{" [ 15.0 , 20 ] ", "15.0", "20", true, true},
        RangeCase{"[14.0]", "14.0", "", true, true}, RangeCase{"", "", "", true, true},
        RangeCase{"[1,2,3]", "1", "2", true, true}, RangeCase{"[1],2)", "1", "2", true, false}));

constexpr const char* kTwoPanels = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- a comment before the root -->
<ExtensionManifest Version="7.0" ExtensionBundleId="com.example.tone" ExtensionBundleVersion="2.1.0"
                   ExtensionBundleName="Tone">
  <ExtensionList>
    <Extension Id="com.example.tone.panel" Version="2.1.0"/>
    <Extension Id="com.example.tone.dialog" Version="2.0"/>
  </ExtensionList>
  <ExecutionEnvironment>
    <HostList>
      <Host Name="PHSP" Version="[22.0,99.9]"/>
      <Host Name="ilst" Version="25.0"/>
      <Host Name="AEFT"/>
    </HostList>
    <RequiredRuntimeList>
      <RequiredRuntime Name="Other" Version="1.0"/>
      <RequiredRuntime Name="csxs" Version=" 9.0 "/>
    </RequiredRuntimeList>
  </ExecutionEnvironment>
</ExtensionManifest>)";

TEST(ManifestReader, ReadsBundleHostsRuntimeAndEveryExtension) {
    const Manifest manifest = readManifest(kTwoPanels);
    EXPECT_EQ(manifest.bundleId, "com.example.tone");
    EXPECT_EQ(manifest.name, "Tone");
    EXPECT_EQ(manifest.version, "2.1.0");
    EXPECT_EQ(manifest.requiredRuntime, "9.0");
    ASSERT_EQ(manifest.hosts.size(), 3u);
    EXPECT_EQ(manifest.hosts[0].code, "PHSP");
    EXPECT_EQ(manifest.hosts[0].version, "[22.0,99.9]");
    EXPECT_EQ(manifest.hosts[0].range.max, "99.9");
    EXPECT_EQ(manifest.hosts[1].range.min, "25.0");
    EXPECT_EQ(manifest.hosts[2].version, "");
    ASSERT_EQ(manifest.extensions.size(), 2u);
    EXPECT_EQ(manifest.extensions[1].id, "com.example.tone.dialog");
    EXPECT_EQ(manifest.extensions[1].version, "2.0");
}

TEST(ManifestReader, RefusesBrokenAndOversizedManifestsWithAMessage) {
    EXPECT_THROW(readManifest("<ExtensionManifest"), Failure);

    std::string big = "<ExtensionManifest ExtensionBundleId=\"a\"><!--";
    big += std::string(kManifestSizeLimit, ' ') + "--></ExtensionManifest>";
    try {
        readManifest(big);
        FAIL() << "an oversized manifest was read";
    } catch (const Failure& error) {
        EXPECT_STREQ(error.what(), "the manifest is larger than 1 MiB");
    }

    TemporaryFolder temp(std::filesystem::temp_directory_path());
    const std::filesystem::path file = temp.path() / "manifest.xml";
    std::ofstream(file, std::ios::binary) << big;
    EXPECT_THROW(readManifestFile(file), Failure);
    EXPECT_THROW(readManifestFile(temp.path() / "absent.xml"), Failure);
}

}  // namespace
}  // namespace plugwell
