#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "Plist.h"
#include "Sandbox.h"

namespace plugwell {
namespace {

using test::plist::entries;
using test::plist::onlyDict;
using test::plist::stringOf;
using test::plist::stringsOf;
using test::plist::valueOf;

class InfoPlist : public ::testing::Test {
protected:
    void SetUp() override {
        const pugi::xml_parse_result parsed = m_document.load_file(PLUGWELL_INFO_PLIST_FILE);
        ASSERT_TRUE(parsed) << PLUGWELL_INFO_PLIST_FILE << ": " << parsed.description() << " at offset "
                            << parsed.offset;
        m_top = m_document.child("plist").child("dict");
        ASSERT_TRUE(m_top) << "no <plist><dict>";
    }

    pugi::xml_document m_document;
    pugi::xml_node m_top;
};

TEST_F(InfoPlist, IsOnePropertyListWithEveryPlaceholderFilledIn) {
    const pugi::xml_node plist = m_document.document_element();
    EXPECT_STREQ(plist.name(), "plist");
    EXPECT_STREQ(plist.attribute("version").value(), "1.0");
    const auto children = plist.children();
    EXPECT_EQ(std::distance(children.begin(), children.end()), 1);

    // Every dictionary in the file, nested ones included, is checked for key/value pairs.
    for (const pugi::xpath_node& dict : m_document.select_nodes("//dict")) {
        entries(dict.node());
    }
    const std::string text = test::readFile(PLUGWELL_INFO_PLIST_FILE);
    EXPECT_EQ(text.find('@'), std::string::npos) << "a placeholder was left unconfigured";
    EXPECT_EQ(text.find("${"), std::string::npos) << "a placeholder was left unconfigured";
}

TEST_F(InfoPlist, DeclaresTheAppWithItsIdentifierAndVersion) {
    const std::map<std::string, std::string> expected = {
        {"CFBundleIdentifier", PLUGWELL_BUNDLE_ID},
        {"CFBundleShortVersionString", PLUGWELL_VERSION},
        {"CFBundleVersion", std::to_string(PLUGWELL_BUILD_NUMBER)},
        {"CFBundleSignature", PLUGWELL_ZXP_MAC_CREATOR},
        {"CFBundlePackageType", "APPL"},
        {"CFBundleInfoDictionaryVersion", "6.0"},
        {"CFBundleName", "Plugwell"},
    };
    for (const auto& [key, value] : expected) {
        EXPECT_EQ(stringOf(valueOf(m_top, key)), value) << key;
    }
    EXPECT_EQ(stringOf(valueOf(m_top, "CFBundleShortVersionString")), "1.2.2");
    EXPECT_EQ(stringOf(valueOf(m_top, "CFBundleVersion")), "27");
    EXPECT_EQ(stringOf(valueOf(m_top, "CFBundleSignature")), "hDmp");
    EXPECT_FALSE(stringOf(valueOf(m_top, "CFBundleExecutable")).empty());
    EXPECT_TRUE(stringOf(valueOf(m_top, "CFBundleIconFile")).ends_with(".icns"));
    EXPECT_STREQ(valueOf(m_top, "NSHighResolutionCapable").name(), "true");
}

TEST_F(InfoPlist, ExportsTheZxpTypeUnderTheAppsIdentifier) {
    const std::string uti = PLUGWELL_ZXP_UTI;
    EXPECT_EQ(uti, std::string(PLUGWELL_BUNDLE_ID) + "-Adobe-Zip-Format-Extension-Package");

    const pugi::xml_node type = onlyDict(valueOf(m_top, "UTExportedTypeDeclarations"));
    EXPECT_EQ(stringOf(valueOf(type, "UTTypeIdentifier")), uti);
    EXPECT_EQ(stringOf(valueOf(type, "UTTypeDescription")), "Adobe Zip Format Extension Package");
    EXPECT_EQ(stringsOf(valueOf(type, "UTTypeConformsTo")), std::vector<std::string>{"public.data"});

    const pugi::xml_node tags = valueOf(type, "UTTypeTagSpecification");
    ASSERT_STREQ(tags.name(), "dict");
    const std::map<std::string, std::string> expected = {
        {"public.filename-extension", "zxp"},
        {"public.mime-type", "application/vnd.adobe.air-ucf-package+zip"},
        {"com.apple.ostype", "MMXP"},
    };
    EXPECT_EQ(entries(tags).size(), expected.size());
    for (const auto& [tag, value] : expected) {
        EXPECT_EQ(stringsOf(valueOf(tags, tag)), std::vector<std::string>{value}) << tag;
    }
    // The app's DocumentTypes are built from the same definitions.
    EXPECT_EQ(stringsOf(valueOf(tags, "public.filename-extension")),
              std::vector<std::string>{PLUGWELL_ZXP_EXTENSION});
    EXPECT_EQ(stringsOf(valueOf(tags, "public.mime-type")), std::vector<std::string>{PLUGWELL_ZXP_MIME_TYPE});
    EXPECT_EQ(stringsOf(valueOf(tags, "com.apple.ostype")), std::vector<std::string>{PLUGWELL_ZXP_MAC_TYPE});
}

TEST_F(InfoPlist, OpensOnlyTypesItDeclaresAsTheirOwner) {
    std::vector<std::string> exported;
    for (pugi::xml_node type : valueOf(m_top, "UTExportedTypeDeclarations").children("dict")) {
        exported.push_back(stringOf(valueOf(type, "UTTypeIdentifier")));
    }

    const pugi::xml_node document = onlyDict(valueOf(m_top, "CFBundleDocumentTypes"));
    EXPECT_EQ(stringOf(valueOf(document, "CFBundleTypeName")), PLUGWELL_ZXP_DISPLAY_NAME);
    EXPECT_EQ(stringOf(valueOf(document, "CFBundleTypeRole")), "Viewer");
    EXPECT_EQ(stringOf(valueOf(document, "LSHandlerRank")), "Owner");
    // A content type that no declaration defines would leave Finder without an app for .zxp files.
    EXPECT_EQ(stringsOf(valueOf(document, "LSItemContentTypes")), exported);
    EXPECT_EQ(exported, std::vector<std::string>{PLUGWELL_ZXP_UTI});
}

}  // namespace
}  // namespace plugwell
