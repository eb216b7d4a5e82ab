/*
 * Checks how a descriptor (.mxi) in an extracted package folder is planned for a system-scope
 * install, against a sandbox that holds one Photoshop host. Each test writes a descriptor and runs
 * it through process. It then reads the plan's approvals, placements, skipped entries and
 * warnings, or the lines of the shell script built from the plan, which is never run. process
 * resets the plan and the workspace on every call, so one test can check several descriptors in
 * turn. Refusals are expected as std::runtime_error carrying a telling phrase.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "InstallFixtures.h"
#include "Sandbox.h"
#include "catalogue/HostCatalogue.h"
#include "install/PackageInstaller.h"
#include "install/Planner.h"
#include "install/Transaction.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::descriptorXml;
using test::fileEntry;
using test::lines;
using test::Sandbox;

// A descriptor in an extracted package folder, planned, with the script of the plan built but
// never run.
class MxiTest : public ::testing::Test {
protected:
    // The tests expect this host's install folder at the photoshop path declared below, and every
    // product "Photoshop" entry resolves against it.
    MxiTest() {
        box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");
        // The package folder must exist before descriptors are written into it and before the link
        // tests create links inside it.
        fs::create_directories(pkg);
    }

    CommandScript process(const std::string& xml) {
        box.write("pkg/Suite.mxi", xml);
        // Clearing the plan keeps approvals, placements and skips from an earlier call out of this
        // one, which the looping tests and expectRefused rely on.
        plan = InstallPlan();
        // emplace destroys the previous workspace before making a new one, so each call plans into
        // a fresh temporary folder.
        workspace.emplace(box.root());
        Planner planner(folders, Scope::System, workspace->path(), plan);
        planner.planDescriptor(pkg / "Suite.mxi");
        planner.finish();
        // The script is only built here; tests inspect its text or its lines.
        return Transaction(PackageInstaller::itemsOf(plan)).script();
    }

    // Each planned placement as "source -> destination".
    std::vector<std::string> placements() const {
        std::vector<std::string> result;
        for (const Placement& placement : plan.placements) {
            result.push_back(placement.source.string() + " -> " + placement.destination.string());
        }
        return result;
    }

    // Expects `xml` to be refused before its details are even kept for the user, with `message` in
    // the error.
    void expectRefused(const std::string& xml, const std::string& message) {
        try {
            process(xml);
            // Reached only if process threw nothing.
            ADD_FAILURE() << "no error; expected: " << message;
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(message), std::string::npos) << error.what();
        }
        // Checked on both paths: since process cleared the plan first, any approval here was kept
        // by this descriptor before it failed.
        EXPECT_TRUE(plan.approvals.empty()) << message;
    }

    Sandbox box;
    // Members are initialised in declaration order, so box exists before folders, pkg and
    // photoshop are taken from it.
    const WellKnownFolders folders = box.folders();
    const fs::path pkg = box.root() / "pkg";
    const fs::path photoshop = box.root() / "Applications" / "Adobe Photoshop 2024";
    // Optional so that process can replace the workspace on each call.
    std::optional<TemporaryFolder> workspace;
    InstallPlan plan;
};

// With a non-empty licence the approval stays false; the title and name both read "Suite v2.1",
// the name with " v" and the version.
TEST_F(MxiTest, KeepsTheDetailsOfTheDescriptorForItsApproval) {
    process(descriptorXml(""));
    ASSERT_EQ(plan.approvals.size(), 1u);
    EXPECT_EQ(plan.approvals[0].descriptor, pkg / "Suite.mxi");
    const ExtensionDetails& details = plan.approvals[0].details;
    EXPECT_EQ(details.title, "Suite v2.1");
    EXPECT_EQ(details.name, "Suite v2.1");
    EXPECT_EQ(details.author, "Example Co");
    EXPECT_EQ(details.description, "A suite of tools.");
    EXPECT_EQ(details.licenseText, "Be nice.");
    EXPECT_FALSE(details.approved);
}

TEST_F(MxiTest, LicenseTextDecidesWhetherApprovalIsStillNeeded) {
    struct Case {
        const char* markup;
        const char* text;
        bool approved;
    };
    // An empty CDATA block and whitespace-only text both give an empty licence and need no
    // approval, while text with surrounding whitespace is trimmed but still needs approval.
    const Case cases[] = {
        {"<![CDATA[]]>", "", true},
        {"Plain terms", "Plain terms", false},
        {"\n    <![CDATA[Indented terms]]>\n  ", "Indented terms", false},  // indentation is not the text
        {"  ", "", true},                                                   // blank terms are no terms
    };
    for (const Case& c : cases) {
        process(descriptorXml("", c.markup));
        ASSERT_EQ(plan.approvals.size(), 1u);
        EXPECT_EQ(plan.approvals[0].details.licenseText, c.text) << c.markup;
        EXPECT_EQ(plan.approvals[0].details.approved, c.approved) << c.markup;
    }
}

TEST_F(MxiTest, TitleEndsInVWithoutAVersion) {
    std::string xml = descriptorXml("");
    // 14 is the length of ` version="2.1"` with its leading space, so the whole attribute is
    // removed.
    xml.replace(xml.find(" version=\"2.1\""), 14, "");
    process(xml);
    // Without a version the title still ends in " v", with nothing after it.
    EXPECT_EQ(plan.approvals.at(0).details.title, "Suite v");
}

TEST_F(MxiTest, FileSourceReplacesAnInstalledFileOfTheSameNameKeepingABackupUntilDone) {
    box.write("pkg/Actions/Tone.atn", "new");
    box.write("Applications/Adobe Photoshop 2024/Presets/Actions/Tone.atn", "old");
    const fs::path actions = photoshop / "Presets" / "Actions";
    const CommandScript script = process(
        descriptorXml(fileEntry("ordinary", "Actions/Tone.atn", "$presetsfolder/Actions", "Photoshop")));
    EXPECT_EQ(placements(), std::vector<std::string>{(pkg / "Actions" / "Tone.atn").string() + " -> " +
                                                     (actions / "Tone.atn").string()});
    // The installed file is renamed aside in its own folder, never removed before the new one is in.
    const std::vector<std::string> commands = lines(script);
    // rfind(aside, 0) == 0 below is a starts-with test, so any suffix after the prefix is
    // accepted.
    const std::string aside = "/bin/mv ./Tone.atn ./.plugwell-old-";
    const auto moved = std::find_if(commands.begin(), commands.end(),
                                    [&](const std::string& line) { return line.rfind(aside, 0) == 0; });
    ASSERT_NE(moved, commands.end()) << script.toShell();
    // Every command before the rename must be free of /bin/rm, so the old file is never deleted
    // while it is the only copy.
    for (auto line = commands.begin(); line != moved; ++line) {
        EXPECT_EQ(line->find("/bin/rm"), std::string::npos) << *line;
    }
}

TEST_F(MxiTest, NeverReplacesAFolderTheSystemOrAHostIsBuiltOn) {
    struct Case {
        const char* source;
        const char* destination;
    };
    // Each source carries the name of a folder that already exists in its destination, so placing
    // it would replace that folder whole.
    const Case cases[] = {
        {"Library", "$userhomefolder"},  // would remove the user's whole Library
        {"Application Support", "$userlibraryfolder"},
        {"Desktop", "$userhomefolder"},
        {"Adobe", "$shareddatafolder"},  // holds the extensions and the catalogue
    };
    for (const Case& c : cases) {
        // These folders are created so that each destination really holds a folder of the source's
        // name.
        fs::create_directories(box.folders().userAppData);
        fs::create_directories(box.folders().desktop);
        fs::create_directories(box.folders().extensionsFolder());
        box.write(std::string("pkg/") + c.source + "/x.txt", "payload");
        try {
            // Each case has to throw, and the error must name a folder the system relies on.
            process(descriptorXml(fileEntry("ordinary", c.source, c.destination, "Photoshop")));
            ADD_FAILURE() << c.source << " into " << c.destination << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find("a folder the system relies on"), std::string::npos)
                << error.what();
        }
    }
}

TEST_F(MxiTest, MissingDestinationIsCreatedBeforeTheCopy) {
    box.write("pkg/Actions/Tone.atn", "new");
    const fs::path actions = photoshop / "Presets" / "Actions";
    // Only Presets exists, so the Actions destination has to be made by the script.
    fs::create_directories(photoshop / "Presets");
    const CommandScript script = process(
        descriptorXml(fileEntry("Ordinary", "Actions/Tone.atn", "$presetsfolder/Actions", "photoshop")));
    // Made inside the folder that holds it, once that folder is confirmed to be the one checked.
    std::vector<std::string> commands = lines(script);
    commands.erase(commands.begin());  // the script's trap of interrupts
    // The first real command has to change into Presets with cd -P, followed by a space and
    // further text, before anything is made there.
    EXPECT_EQ(commands.at(0).rfind("cd -P -- " + (photoshop / "Presets").string() + " ", 0), 0u)
        << commands[0];
    EXPECT_EQ(commands.at(1), "/bin/mkdir ./Actions");
    EXPECT_EQ(placements(), std::vector<std::string>{(pkg / "Actions" / "Tone.atn").string() + " -> " +
                                                     (actions / "Tone.atn").string()});
}

TEST_F(MxiTest, FolderSourceMergesItsContentsAndRemovesNothing) {
    box.write("pkg/Scripts/Tidy.jsx", "tidy");
    // Scripts/Scripts already exists at the destination, so the package's Scripts/Scripts merges
    // into it and Old.jsx is left in place.
    box.write("Applications/Adobe Photoshop 2024/Presets/Scripts/Scripts/Old.jsx", "old");
    const fs::path scripts = photoshop / "Presets" / "Scripts";
    box.write("pkg/Scripts/Scripts/New.jsx", "new");
    box.write("pkg/Scripts/Sub/A.jsx", "a");
    // Without a type the entry takes the default, and $scripts resolves to Presets/Scripts of the
    // host.
    process(descriptorXml(fileEntry(std::nullopt, "Scripts/", "$scripts", "Photoshop")));
    // Folders that meet merge; each file, and each folder new to the destination, is one item.
    EXPECT_EQ(placements(),
              (std::vector<std::string>{
                  (pkg / "Scripts" / "Scripts" / "New.jsx").string() + " -> " +
                      (scripts / "Scripts" / "New.jsx").string(),
                  (pkg / "Scripts" / "Sub").string() + " -> " + (scripts / "Sub").string(),
                  (pkg / "Scripts" / "Tidy.jsx").string() + " -> " + (scripts / "Tidy.jsx").string(),
              }));
}

TEST_F(MxiTest, MissingSourceIsSkippedAndReported) {
    // The source file was never written, so the entry is skipped and listed instead of placed.
    process(descriptorXml(fileEntry("ordinary", "Actions/Gone.atn", "$actions", "Photoshop")));
    EXPECT_TRUE(plan.placements.empty());
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].source, "Actions/Gone.atn");
    EXPECT_NE(plan.skipped[0].reason.find("holds no"), std::string::npos);
    ASSERT_EQ(plan.warnings.size(), 1u);
    // Skipped entries also raise one warning that sums them up.
    EXPECT_EQ(warningCodeName(plan.warnings[0].code), "skipped-entries");
}

TEST_F(MxiTest, EmptyProductsInstallForEveryHostInHostOrder) {
    box.addHost("ai.xml", "ILST", "Adobe Illustrator 2024", "28.0", "Illustrator-28.0");
    box.write("pkg/Guide.txt", "guide");
    // Neither entry names a product, so both apply to every host.
    process(descriptorXml(fileEntry(std::nullopt, "Guide.txt", "$installfolder/Guides") +
                          fileEntry(std::nullopt, "Guide.txt", "$userdocumentfolder/G")));
    std::vector<std::string> expected;
    const std::string source = (pkg / "Guide.txt").string();
    // The catalogue is read again to get the host order that the placements must follow.
    const std::vector<AdobeApp> hosts = readHostCatalogue(box.folders(), "");
    ASSERT_EQ(hosts.size(), 2u);
    for (const AdobeApp& host : hosts) {
        // Each host's own install folder gets a copy; installDir is dereferenced because both
        // hosts here have one.
        expected.push_back(source + " -> " + (*host.installDir / "Guides" / "Guide.txt").string());
    }
    // A general destination is the same for every host: placed once.
    expected.push_back(source + " -> " + (box.folders().documents / "G" / "Guide.txt").string());
    EXPECT_EQ(placements(), expected);
}

TEST_F(MxiTest, EntriesOnlyReachHostsWithAKnownFolderAndAMatchingProduct) {
    // A host with an empty name gets no known install folder, so no entry can reach it.
    box.addHost("nameless.xml", "PHSP", "", "25.0", "Photoshop-25.0-mac");
    box.write("pkg/Guide.txt", "guide");
    process(descriptorXml(fileEntry("ordinary", "Guide.txt", "$installfolder", "Photoshop") +
                          fileEntry("ordinary", "Guide.txt", "$installfolder", "InDesign")));
    EXPECT_EQ(placements(), std::vector<std::string>{(pkg / "Guide.txt").string() + " -> " +
                                                     (photoshop / "Guide.txt").string()});
    // The nameless host has no folder, and no InDesign is installed: both said.
    ASSERT_EQ(plan.skipped.size(), 2u);
    // The first skip is for the nameless host; the second names InDesign, which no host provides.
    EXPECT_NE(plan.skipped[1].reason.find("InDesign"), std::string::npos);
}

TEST_F(MxiTest, FileTypesFollowTheDefaultAndIgnoreCase) {
    box.write("pkg/Guide.txt", "guide");
    // Unknown types are skipped; an entry without a type takes the default, and csxs in any case
    // reads a nested package (missing here, which shows that it was read as one).
    process(descriptorXml(fileEntry("font", "Guide.txt", "/Fonts") +
                          fileEntry(std::nullopt, "Guide.txt", "$installfolder")));
    EXPECT_EQ(placements(), std::vector<std::string>{(pkg / "Guide.txt").string() + " -> " +
                                                     (photoshop / "Guide.txt").string()});
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_EQ(plan.skipped[0].source, "Guide.txt");
    // A csxs type, given directly or through default-file-type in any case, reads Panel.zxp as a
    // nested package.
    for (const std::string& xml :
         {descriptorXml(fileEntry("CSXS", "Panel.zxp")),
          descriptorXml(fileEntry(std::nullopt, "Panel.zxp"), "x", " default-file-type=\"CsXs\"")}) {
        // Panel.zxp is missing, so processing throws, yet the approval was already kept, unlike
        // the refusals checked by expectRefused.
        EXPECT_THROW(process(xml), std::runtime_error);
        EXPECT_EQ(plan.approvals.size(), 1u);
    }
}

TEST_F(MxiTest, BrokenDescriptorsNameWhatIsMissingBeforeAsking) {
    const std::string good = descriptorXml("");
    // Removes the first occurrence of part from the good descriptor.
    const auto without = [&](const std::string& part) {
        std::string xml = good;
        xml.erase(xml.find(part), part.size());
        return xml;
    };
    expectRefused(without("<author name=\"Example Co\"/>"), "has no <author> element");
    // A root of another name with author, description and licence still fails on the missing files
    // element.
    expectRefused("<x><author/><description>d</description><license-agreement>l</license-agreement></x>",
                  "has no <files> element");
    // Malformed XML is refused with the parser's own message.
    expectRefused("<macromedia-extension><author></macromedia-extension>", "Start-end tags mismatch");
    expectRefused("", "No document element found");
}

TEST_F(MxiTest, SourcesMustStayInsideThePackage) {
    box.write("outside/secret.txt", "secret");
    // escape is a link inside the package that leads out of it.
    fs::create_symlink(box.root() / "outside", pkg / "escape");
    // The cases cover parent steps, a leading slash, a path through the escaping link, the link
    // itself, and empty or current-folder sources.
    for (const char* source : {"../outside/secret.txt", "Actions/../../outside/secret.txt",
                               "/../outside/secret.txt", "escape/secret.txt", "escape", "", ".", "./"}) {
        expectRefused(descriptorXml(fileEntry("ordinary", source, "$installfolder", "Photoshop")),
                      "install source");
    }
    // Nested packages are held to the same rule as ordinary sources.
    expectRefused(descriptorXml(fileEntry("csxs", "../Other.zxp")), "install source");
}

TEST_F(MxiTest, LinksThatStayInsideThePackageAreFine) {
    box.write("pkg/Actions/Tone.atn", "tone");
    // A relative link that resolves inside the package is accepted as a source.
    fs::create_directory_symlink("Actions", pkg / "alias");
    process(descriptorXml(fileEntry("ordinary", "alias/Tone.atn", "$actions", "Photoshop")));
    EXPECT_EQ(plan.placements.size(), 1u);
}

TEST_F(MxiTest, NestedPackagesNeedAPlainFolderNameEach) {
    std::string xml = descriptorXml(fileEntry("csxs", "Panel.zxp"));
    // 17 is the length of "com.example.suite", which is replaced with "../evil" to break the
    // folder name.
    xml.replace(xml.find("com.example.suite"), 17, "../evil");
    expectRefused(xml, "not a plain folder name");

    // With several nested packages each goes under its own name; two of one name would collide.
    expectRefused(descriptorXml(fileEntry("csxs", "a/Panel.zxp") + fileEntry("csxs", "b/panel.ZXP")),
                  "would both be installed as");
}

TEST_F(MxiTest, UnknownLocationIsSkippedWhileAnAbsoluteDestinationRefusesThePackage) {
    box.write("pkg/Guide.txt", "guide");
    // The unknown location skips only its own entry; the second entry is still placed.
    process(descriptorXml(fileEntry("ordinary", "Guide.txt", "$nosuchfolder/x", "Photoshop") +
                          fileEntry("ordinary", "Guide.txt", "$installfolder", "Photoshop")));
    EXPECT_EQ(plan.placements.size(), 1u);
    ASSERT_EQ(plan.skipped.size(), 1u);
    EXPECT_NE(plan.skipped[0].reason.find("$nosuchfolder"), std::string::npos);
    // An absolute destination such as /etc throws for the whole package instead of being skipped.
    EXPECT_THROW(process(descriptorXml(fileEntry("ordinary", "Guide.txt", "/etc", "Photoshop"))),
                 std::runtime_error);
}

}  // namespace
}  // namespace plugwell
