/*
 * Tests how install descriptors are read and how their file entries are judged. It covers the size
 * bound on a descriptor and its license, and empty or absent description and license elements. It
 * also covers the kind an entry takes from its type, the default type and its platform, and how a
 * source path resolves inside an unpacked package. errorOf turns a thrown runtime_error into its
 * message, so tests can check how the text starts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "InstallFixtures.h"
#include "Sandbox.h"
#include "install/DescriptorReader.h"
#include "install/PathRules.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::descriptorXml;
using test::fileEntry;
using test::Sandbox;

// Returns the runtime_error's message, or an empty string when the action throws nothing; other
// exception types pass through.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "";
}

TEST(DescriptorReader, RefusesADescriptorOrLicenseOverOneMebibyteNamingIt) {
    Sandbox box;
    // A CDATA body of exactly kMaxDescriptorBytes, plus the rest of the XML, puts the file over
    // the bound.
    const std::string big(kMaxDescriptorBytes, 'x');
    const fs::path file = box.write("Suite.mxi", descriptorXml("", "<![CDATA[" + big + "]]>"));
    // rfind at position 0 tests that the message starts with the given text; the file reader and
    // the in-memory reader must both refuse and name the file.
    EXPECT_EQ(errorOf([&] { readDescriptorFile(file); }).rfind("Suite.mxi is larger than 1 MiB", 0), 0u);
    EXPECT_EQ(
        errorOf([&] { readDescriptor(test::readFile(file), "Suite.mxi"); }).rfind("Suite.mxi is larger", 0),
        0u);

    // Just at the bound the license is still read.
    const std::string license(kMaxDescriptorBytes - 600, 'l');
    // The 600 bytes held back must cover the rest of descriptorXml's text, so the file stays
    // within the bound and its license comes back whole.
    const fs::path fits = box.write("Fits.mxi", descriptorXml("", license));
    EXPECT_EQ(readDescriptorFile(fits).licenseText, license);
}

TEST(DescriptorReader, AbsentOrEmptyDescriptionAndLicenseReadAsEmptyText) {
    // %d and %l mark where each case's description and license markup go.
    const std::string withBoth = "<x><author name=\"A\"/>%d%l<files/></x>";
    const auto xml = [&](const std::string& description, const std::string& license) {
        std::string text = withBoth;
        text.replace(text.find("%d"), 2, description);
        text.replace(text.find("%l"), 2, license);
        return text;
    };
    // The absent, self-closing, empty or blank, and empty-CDATA forms must all read as empty text,
    // not as missing parts.
    for (const auto& [description, license] : std::vector<std::pair<std::string, std::string>>{
             {"", ""},
             {"<description/>", "<license-agreement/>"},
             {"<description></description>", "<license-agreement>  </license-agreement>"},
             {"<description><![CDATA[]]></description>",
              "<license-agreement><![CDATA[]]></license-agreement>"},
         }) {
        const InstallDescriptor read = readDescriptor(xml(description, license), "Suite.mxi");
        // missing lists absent required parts; empty here means the author and files were found.
        EXPECT_EQ(read.missing, "") << description;
        EXPECT_EQ(read.description, "") << description;
        EXPECT_EQ(read.licenseText, "") << license;
    }
    // An empty element written before the one that holds the text does not hide it.
    const InstallDescriptor later =
        readDescriptor(xml("<description/><description>\n  <![CDATA[Tools.]]>\n</description>",
                           "<license-agreement>Be nice.</license-agreement>"),
                       "Suite.mxi");
    EXPECT_EQ(later.description, "Tools.");
    EXPECT_EQ(later.licenseText, "Be nice.");
    // Author and files are still required.
    EXPECT_NE(readDescriptor("<x><files/></x>", "S.mxi").missing.find("no <author>"), std::string::npos);
    EXPECT_NE(readDescriptor("<x><author name=\"A\"/></x>", "S.mxi").missing.find("no <files>"),
              std::string::npos);
}

struct KindCase {
    const char* type;
    const char* defaultType;
    const char* platform;
    EntryKind::Kind kind;
};

TEST(DescriptorReader, EntryKindFollowsTypeDefaultAndPlatform) {
    using K = EntryKind::Kind;
    // An entry's own type wins over the default (ordinary over csxs), names match without regard
    // to case, a font type is skipped, and a win platform skips the entry whatever its type.
    const KindCase cases[] = {
        {"", "", "", K::Ordinary},          {"CSXS", "", "", K::Csxs},
        {"", "Csxs", "", K::Csxs},          {"plugin", "", "", K::Ordinary},
        {"", "plugin", "", K::Ordinary},    {"ordinary", "csxs", "", K::Ordinary},
        {"font", "", "", K::Skipped},       {"plugin", "", "win", K::Skipped},
        {"plugin", "", "mac", K::Ordinary}, {"csxs", "", "WIN", K::Skipped},
    };
    for (const KindCase& c : cases) {
        DescriptorFile file;
        file.fileType = c.type;
        file.platform = c.platform;
        const EntryKind kind = entryKind(file, c.defaultType);
        EXPECT_EQ(kind.kind, c.kind) << c.type << "/" << c.defaultType << "/" << c.platform;
        // A skip reason is given for exactly the skipped kinds.
        EXPECT_EQ(kind.skipReason.empty(), c.kind != K::Skipped) << c.type;
    }
}

TEST(SourceInPackage, LeadingSlashStartsAtThePackageRootAndStaysInside) {
    Sandbox box;
    const fs::path pkg = box.root() / "pkg";
    box.write("pkg/MXI/Panel.zxp", "zip");
    box.write("outside/secret.txt", "secret");
    // A link inside the package pointing outside it, so any path through it must be refused.
    fs::create_symlink(box.root() / "outside", pkg / "escape");
    EXPECT_EQ(sourceInPackage(pkg, pkg, "/MXI/Panel.zxp"), pkg / "MXI/Panel.zxp");
    EXPECT_EQ(sourceInPackage(pkg, pkg, "//MXI/Panel.zxp"), pkg / "MXI/Panel.zxp");
    // A trailing separator is dropped from the result.
    EXPECT_EQ(sourceInPackage(pkg, pkg, "MXI/"), pkg / "MXI");
    // The first argument is the folder a relative source starts from; a leading slash restarts at
    // the package root instead.
    EXPECT_EQ(sourceInPackage(pkg / "MXI", pkg, "Panel.zxp"), pkg / "MXI/Panel.zxp");
    EXPECT_EQ(sourceInPackage(pkg / "MXI", pkg, "/MXI/Panel.zxp"), pkg / "MXI/Panel.zxp");
    // Refused: climbing out, going through the link, the link itself, the package root itself, and
    // ".." parts that leave the package.
    for (const char* source : {"/../outside/secret.txt", "/escape/secret.txt", "/escape", "/", "../outside",
                               "/MXI/../../outside/secret.txt", "escape/secret.txt"}) {
        EXPECT_THROW(sourceInPackage(pkg, pkg, source), std::runtime_error) << source;
    }
    // From a folder inside the package, ".." may not climb out of the package either.
    EXPECT_THROW(sourceInPackage(pkg / "MXI", pkg, "../../outside/secret.txt"), std::runtime_error);
}

}  // namespace
}  // namespace plugwell
