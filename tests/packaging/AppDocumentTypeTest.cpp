#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "Plist.h"
#include "ui/DocumentTypes.h"

namespace plugwell {
namespace {

using test::plist::onlyDict;
using test::plist::stringOf;
using test::plist::stringsOf;
using test::plist::valueOf;

std::vector<std::string> one(const QString& text) {
    return {text.toStdString()};
}

// What Finder and Launch Services are told must be what the running app accepts, or .zxp files
// open in the app and are then refused (or the other way round).
TEST(AppDocumentType, IsTheTypeTheInfoPlistRegisters) {
    pugi::xml_document document;
    ASSERT_TRUE(document.load_file(PLUGWELL_INFO_PLIST_FILE));
    const pugi::xml_node top = document.child("plist").child("dict");
    const pugi::xml_node exported = onlyDict(valueOf(top, "UTExportedTypeDeclarations"));
    const pugi::xml_node tags = valueOf(exported, "UTTypeTagSpecification");

    const auto& types = DocumentTypes::declaredTypes();
    ASSERT_EQ(types.size(), 1);
    const DocumentTypes::DocumentType& type = DocumentTypes::adobeZipFormatExtensionPackage();
    EXPECT_TRUE(type.exported);
    EXPECT_EQ(stringOf(valueOf(exported, "UTTypeIdentifier")), type.uti.toStdString());
    EXPECT_EQ(stringOf(valueOf(exported, "UTTypeDescription")), type.displayName.toStdString());
    EXPECT_EQ(stringsOf(valueOf(exported, "UTTypeConformsTo")), one(type.conformsTo));
    // The plist names the extension without its dot.
    EXPECT_EQ(stringsOf(valueOf(tags, "public.filename-extension")), one(type.extension.mid(1)));
    EXPECT_TRUE(type.extension.startsWith(QLatin1Char('.')));
    EXPECT_EQ(stringsOf(valueOf(tags, "public.mime-type")), one(type.mimeType));
    EXPECT_EQ(stringsOf(valueOf(tags, "com.apple.ostype")), one(type.macType));
    EXPECT_EQ(stringOf(valueOf(top, "CFBundleSignature")), type.macCreator.toStdString());

    const pugi::xml_node opened = onlyDict(valueOf(top, "CFBundleDocumentTypes"));
    EXPECT_EQ(stringsOf(valueOf(opened, "LSItemContentTypes")), one(type.uti));
}

}  // namespace
}  // namespace plugwell
