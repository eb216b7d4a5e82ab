#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "InstallFixtures.h"
#include "RecordingRunner.h"
#include "Sandbox.h"
#include "WorkingFolder.h"
#include "ZipWriter.h"
#include "install/Engine.h"
#include "install/PackageInstaller.h"
#include "install/Planner.h"
#include "platform/PrivilegedRunner.h"
#include "zip/DeclaredSize.h"

namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::cepPackage;
using test::descriptorXml;
using test::fileEntry;
using test::readFile;
using test::RecordingRunner;
using test::Sandbox;
using test::sandboxFolders;
using test::ScriptedPrompter;
using test::WorkingFolder;
using test::ZipWriter;

// Watches an extraction: counts what it is told, and cancels once asked `cancelAt` times.
class WatchingProgress : public ExtractionProgress {
public:
    explicit WatchingProgress(int cancelAt = -1) : m_cancelAt(cancelAt) {}
    void entryDone(std::uint64_t bytesDone, std::uint64_t bytesTotal) override {
        EXPECT_GE(bytesDone, done);
        EXPECT_LE(bytesDone, bytesTotal);
        ++entries;
        done = bytesDone;
        total = bytesTotal;
    }
    bool cancelled() const override { return ++asked == m_cancelAt; }

    int entries = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    mutable int asked = 0;

private:
    int m_cancelAt;
};

// A descriptor package carrying a nested panel package and one file for Photoshop.
ZipWriter suitePackage() {
    ZipWriter suite;
    suite.addDeflated("Suite.mxi", descriptorXml(fileEntry("csxs", "Panel.zxp") +
                                                 fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop")));
    suite.addStored("Panel.zxp", test::toString(cepPackage("panel").bytes()));
    suite.addDeflated("Tone.atn", "actions");
    return suite;
}

class InstallTest : public ::testing::Test {
protected:
    InstallTest() {
        box.addHost("ps.xml", "PHXS", "Adobe Photoshop 2024", "25.0", "Photoshop-25.0-mac");
        box.addHost("ai.xml", "ILST", "Adobe Illustrator 2024", "28.0", "Illustrator-28.0-mac");
        fs::create_directories(packages);
    }

    // Checks the package, then installs what was checked.
    Outcome install(const fs::path& package, bool answer = true) {
        prompter = ScriptedPrompter(answer);
        return engine.install(engine.check(package, Scope::System), prompter);
    }
    fs::path write(const ZipWriter& zip, const std::string& fileName) const {
        zip.write(packages / fileName);
        return packages / fileName;
    }
    // Everything in the sandbox but the temporary folder.
    std::vector<std::string> outsideTemporary() const {
        return test::snapshot(box.root(), folders.temporary);
    }
    bool temporaryIsEmpty() const { return fs::is_empty(folders.temporary); }
    // The cause a plan stops with; Internal when it does not stop.
    Cause causeOfPlan(const fs::path& package, TemporaryFolder& workspace, ExtractionProgress* progress) {
        try {
            planInstall(folders, package, "", Scope::System, workspace, progress);
        } catch (const Failure& failure) {
            return failure.cause();
        }
        return Cause::Internal;
    }

    Sandbox box;
    const WellKnownFolders folders = sandboxFolders(box);
    const fs::path extensions = folders.extensionsFolder();
    const fs::path packages = box.root() / "packages";
    const fs::path photoshop = box.root() / "Applications" / "Adobe Photoshop 2024";
    const fs::path illustrator = box.root() / "Applications" / "Adobe Illustrator 2024";
    // Every end-to-end script runs through the real runner stand-in in sandbox mode.
    RecordingRunner runner{PLUGWELL_RUNNER_DIR};
    Engine engine{folders, &runner};
    ScriptedPrompter prompter;
};

TEST_F(InstallTest, PlainPackageMovesIntoTheExtensionsFolderAndReplacesAnEarlierCopy) {
    const fs::path first = write(cepPackage("one", {{"old.txt", "old"}}), "Tone.zxp");
    const Outcome installed = install(first);
    ASSERT_EQ(installed.status, Outcome::Status::Succeeded) << installed.message;
    EXPECT_EQ(installed.installed, std::vector<fs::path>{extensions / "Tone"});
    EXPECT_EQ(readFile(extensions / "Tone" / "index.html"), "one");
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(temporaryIsEmpty());

    const Outcome again = install(write(cepPackage("two"), "Tone.zxp"));
    ASSERT_EQ(again.status, Outcome::Status::Succeeded) << again.message;
    EXPECT_EQ(readFile(extensions / "Tone" / "index.html"), "two");
    EXPECT_FALSE(fs::exists(extensions / "Tone" / "old.txt"));
    ASSERT_EQ(runner.scripts.size(), 2u);
    // The installed copy is renamed aside beside itself, and deleted only after the swap.
    const std::vector<std::string> commands = test::lines(runner.scripts[1]);
    const std::string aside = "/bin/mv ./Tone ./.plugwell-old-";
    const auto moved = std::find_if(commands.begin(), commands.end(),
                                    [&](const std::string& line) { return line.rfind(aside, 0) == 0; });
    ASSERT_NE(moved, commands.end()) << runner.scripts[1].toShell();
    EXPECT_TRUE(std::none_of(commands.begin(), moved,
                             [](const std::string& line) { return line.rfind("/bin/rm", 0) == 0; }));
    EXPECT_TRUE(test::settlesTo(extensions, {"Tone"}));
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, ScriptReadsFromAPrivateFolderThatIsGoneAfterwards) {
    std::vector<fs::path> seen;
    runner.duringRun = [&] {
        for (const fs::directory_entry& entry : fs::directory_iterator(folders.temporary)) {
            seen.push_back(entry.path());
            EXPECT_EQ(entry.symlink_status().permissions() & fs::perms::all, fs::perms::owner_all);
        }
    };
    ASSERT_EQ(install(write(cepPackage("tone"), "Tone.zxp")).status, Outcome::Status::Succeeded);
    ASSERT_EQ(seen.size(), 1u);
    const std::vector<std::string> commands = test::lines(runner.scripts.at(0));
    const auto moved = std::find_if(commands.begin(), commands.end(),
                                    [](const std::string& line) { return line.rfind("/bin/mv ", 0) == 0; });
    ASSERT_NE(moved, commands.end());
    EXPECT_EQ(moved->rfind("/bin/mv " + seen[0].string() + "/", 0), 0u) << *moved;
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, RefusesAPackageLargerThanTheFreeSpaceBeforeWritingAnything) {
    ZipWriter zip = cepPackage("tone");
    // Declared sizes alone fill any disk here; the data itself is one byte each. A size of
    // 0xFFFFFFFF is written the ZIP64 way, as that value in a header stands for ZIP64's.
    for (int i = 0; i < 40; ++i) {
        zip.addStored("huge" + std::to_string(i) + ".bin", "x").zip64().declaredSizes(1, 0xFFFFFFFFu);
    }
    const std::uint64_t declared = std::uint64_t{40} * 0xFFFFFFFFu;
    if (fs::space(folders.temporary).available >= declared) {
        GTEST_SKIP() << "the temporary folder's file system has more than 160 GiB free";
    }
    const fs::path package = write(zip, "Tone.zxp");
    const std::vector<std::string> before = outsideTemporary();
    const Outcome outcome = install(package);
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("\"Tone.zxp\" needs 171799 MB to unpack, but only "), std::string::npos)
        << outcome.message;
    EXPECT_NE(outcome.message.find("are free in"), std::string::npos) << outcome.message;
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_EQ(outsideTemporary(), before);
}

TEST_F(InstallTest, EmptyFilesInstallAsTheCheckReadThem) {
    // An empty stored entry at the end has no data the reader passes on.
    ZipWriter zip = cepPackage("tone");
    zip.addDeflated("js/empty.js", "");
    zip.addStored("empty.txt", "");
    const fs::path package = write(zip, "Tone.zxp");
    const Outcome outcome = install(package);
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(readFile(extensions / "Tone" / "empty.txt"), "");
    EXPECT_EQ(readFile(extensions / "Tone" / "js" / "empty.js"), "");
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, AnEntryLargerThanItClaimsInstallsNothing) {
    ZipWriter zip = cepPackage("tone");
    const std::string bomb(1 << 20, 'b');
    zip.addDeflated("bomb.bin", bomb)
        .declaredSizes(static_cast<std::uint32_t>(test::deflateRaw(bomb).size()), 100);
    const fs::path package = write(zip, "Tone.zxp");
    const std::vector<std::string> before = outsideTemporary();
    const Outcome outcome = install(package);
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.fullText().find("The archive entry is larger than it claims."), std::string::npos)
        << outcome.message;
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_TRUE(temporaryIsEmpty());
    EXPECT_EQ(outsideTemporary(), before);
}

TEST_F(InstallTest, UpperCaseEndingIsDroppedFromTheName) {
    const Outcome outcome = install(write(cepPackage("tone"), "TONE.ZXP"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(readFile(extensions / "TONE" / "index.html"), "tone");
}

TEST_F(InstallTest, PackageWithoutAUsableNameIsRefused) {
    const auto before = outsideTemporary();
    for (const char* name : {".zxp", ".ZXP"}) {
        const Outcome outcome = install(write(cepPackage("x"), name));
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << name;
        EXPECT_NE(outcome.message.find("has no name"), std::string::npos) << outcome.message;
    }
    fs::remove(packages / ".zxp");
    fs::remove(packages / ".ZXP");
    EXPECT_EQ(outsideTemporary(), before);
    EXPECT_TRUE(runner.scripts.empty());
}

TEST_F(InstallTest, MissingExtensionsFolderIsAFailureNamingIt) {
    fs::remove_all(extensions);
    const Outcome outcome = install(write(cepPackage("tone"), "Tone.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find(extensions.string()), std::string::npos) << outcome.message;
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, DescriptorPackageInstallsItsPanelAndFilesForEachHost) {
    // What the hosts already hold: an action set of the same name, a script folder to merge into,
    // and a plug-in bundle that the new one replaces as a whole.
    box.write("Applications/Adobe Photoshop 2024/Presets/Actions/Tone.atn", "old actions");
    box.write("Applications/Adobe Photoshop 2024/Presets/Scripts/Keep.jsx", "keep");
    box.write("Applications/Adobe Photoshop 2024/Plug-Ins/Tone.plugin/stale.txt", "stale");

    ZipWriter suite;
    suite.addDeflated("Suite.mxi",
                      descriptorXml(fileEntry("csxs", "Panel.zxp") +
                                    fileEntry("ordinary", "Actions/Tone.atn", "$actions", "Photoshop") +
                                    fileEntry("ordinary", "Scripts/", "$presetsfolder/Scripts", "Photoshop") +
                                    fileEntry("ordinary", "Tone.plugin", "$pluginsfolder", "Photoshop") +
                                    fileEntry("ordinary", "Swatches/", "$presets/Swatches", "Illustrator") +
                                    fileEntry(std::nullopt, "Guide.txt", "$installfolder/Guides") +
                                    fileEntry(std::nullopt, "Guide.txt", "$userdocumentfolder/Suite")));
    suite.addStored("Panel.zxp", test::toString(cepPackage("panel").bytes()));
    suite.addDeflated("Actions/Tone.atn", "new actions");
    suite.addDeflated("Scripts/Tidy.jsx", "tidy");
    suite.addDeflated("Tone.plugin/Contents/Info.plist", "plist");
    suite.addDeflated("Swatches/Tone.ase", "swatches");
    suite.addDeflated("Guide.txt", "guide");

    const Outcome outcome = install(write(suite, "Suite.zxp"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].licenseText, "Be nice.");

    EXPECT_EQ(readFile(extensions / "com.example.suite" / "index.html"), "panel");
    EXPECT_EQ(readFile(photoshop / "Presets" / "Actions" / "Tone.atn"), "new actions");
    EXPECT_EQ(readFile(photoshop / "Presets" / "Scripts" / "Tidy.jsx"), "tidy");
    EXPECT_EQ(readFile(photoshop / "Presets" / "Scripts" / "Keep.jsx"), "keep");
    EXPECT_FALSE(fs::exists(photoshop / "Presets" / "Scripts" / "Scripts"));
    EXPECT_EQ(readFile(photoshop / "Plug-Ins" / "Tone.plugin" / "Contents" / "Info.plist"), "plist");
    EXPECT_FALSE(fs::exists(photoshop / "Plug-Ins" / "Tone.plugin" / "stale.txt"));
    EXPECT_EQ(readFile(illustrator / "Presets.localized" / "Swatches" / "Tone.ase"), "swatches");
    EXPECT_FALSE(fs::exists(photoshop / "Presets.localized"));
    EXPECT_EQ(readFile(photoshop / "Guides" / "Guide.txt"), "guide");
    EXPECT_EQ(readFile(illustrator / "Guides" / "Guide.txt"), "guide");
    EXPECT_EQ(readFile(folders.documents / "Suite" / "Guide.txt"), "guide");

    const std::vector<fs::path>& listed = outcome.installed;
    for (const fs::path& expected :
         {extensions / "com.example.suite", photoshop / "Presets" / "Actions" / "Tone.atn",
          folders.documents / "Suite" / "Guide.txt"}) {
        EXPECT_NE(std::find(listed.begin(), listed.end(), expected), listed.end()) << expected;
    }
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, SeveralNestedPackagesGoUnderTheirOwnNames) {
    ZipWriter suite;
    suite.addDeflated("Suite.mxi",
                      descriptorXml(fileEntry("csxs", "PanelA.zxp") + fileEntry("csxs", "PanelB.zxp")));
    suite.addStored("PanelA.zxp", test::toString(cepPackage("a").bytes()));
    suite.addStored("PanelB.zxp", test::toString(cepPackage("b").bytes()));

    const Outcome outcome = install(write(suite, "Suite.zxp"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(readFile(extensions / "PanelA" / "index.html"), "a");
    EXPECT_EQ(readFile(extensions / "PanelB" / "index.html"), "b");
    EXPECT_FALSE(fs::exists(extensions / "com.example.suite"));
}

TEST_F(InstallTest, NestedPackageNamedLikeItsParentKeepsTheParentsFiles) {
    ZipWriter suite;
    std::string xml =
        descriptorXml(fileEntry("csxs", "Panel.zxp") + fileEntry("ordinary", "Guide.txt", "$installfolder"));
    xml.replace(xml.find("com.example.suite"), 17, "Suite");
    suite.addDeflated("Suite.mxi", xml);
    suite.addStored("Panel.zxp", test::toString(cepPackage("panel").bytes()));
    suite.addDeflated("Guide.txt", "guide");

    const Outcome outcome = install(write(suite, "Suite.zxp"));
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(readFile(extensions / "Suite" / "index.html"), "panel");
    EXPECT_EQ(readFile(photoshop / "Guide.txt"), "guide");
}

TEST_F(InstallTest, DecliningChangesNothingAndRunsNothing) {
    ZipWriter suite;
    suite.addDeflated("Suite.mxi", descriptorXml(fileEntry("csxs", "Panel.zxp")));
    suite.addStored("Panel.zxp", test::toString(cepPackage("panel").bytes()));
    const fs::path package = write(suite, "Suite.zxp");
    const auto before = outsideTemporary();

    const Outcome outcome = install(package, false);
    EXPECT_EQ(outcome.status, Outcome::Status::Declined);
    EXPECT_TRUE(outcome.installed.empty());
    EXPECT_EQ(prompter.shown.size(), 1u);
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_EQ(outsideTemporary(), before);
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, ErrorsBeforeTheScriptLeaveEverythingAsItWas) {
    box.write("Applications/Adobe Photoshop 2024/Presets/Actions/Tone.atn", "old actions");
    struct Case {
        const char* name;
        std::function<ZipWriter()> package;
        const char* message;
    };
    const Case cases[] = {
        {"damaged entry after good ones",
         [] {
             ZipWriter zip = cepPackage("tone");
             zip.addDeflated("broken.txt", "broken").crc(0);
             return zip;
         },
         "The archive entry failed verification."},
        {"not an archive",
         [] {
             ZipWriter zip = cepPackage("tone");
             zip.directorySignature(0x12345678);
             return zip;
         },
         nullptr},
        {"descriptor without files",
         [] {
             ZipWriter zip;
             zip.addDeflated("Suite.mxi",
                             "<x><author/><description>d</description>"
                             "<license-agreement>l</license-agreement></x>");
             return zip;
         },
         "has no <files> element"},
        {"damaged nested package after approval",
         [] {
             ZipWriter panel = cepPackage("panel");
             panel.addStored("bad.txt", "bad").crc(1);
             ZipWriter zip;
             zip.addDeflated("Suite.mxi",
                             descriptorXml(fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop") +
                                           fileEntry("csxs", "Panel.zxp")));
             zip.addDeflated("Tone.atn", "new actions");
             zip.addStored("Panel.zxp", test::toString(panel.bytes()));
             return zip;
         },
         "The archive entry failed verification."},
        {"source leading out",
         [] {
             ZipWriter zip;
             zip.addDeflated("Suite.mxi", descriptorXml(fileEntry("ordinary", "../../../../etc/hostname",
                                                                  "$actions", "Photoshop")));
             return zip;
         },
         "leads out of the package"},
        {"destination without a folder",
         [] {
             ZipWriter zip;
             zip.addDeflated("Suite.mxi",
                             descriptorXml(fileEntry("ordinary", "Tone.atn", "Actions", "Photoshop")));
             zip.addDeflated("Tone.atn", "new actions");
             return zip;
         },
         "does not start with a location"},
    };
    for (const Case& c : cases) {
        const fs::path package = write(c.package(), "Case.zxp");
        const auto before = outsideTemporary();
        const Outcome outcome = install(package);
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << c.name;
        if (c.message != nullptr) {
            EXPECT_NE(outcome.fullText().find(c.message), std::string::npos)
                << c.name << ": " << outcome.message;
        }
        EXPECT_EQ(outsideTemporary(), before) << c.name;
        EXPECT_TRUE(temporaryIsEmpty()) << c.name;
    }
    EXPECT_TRUE(runner.scripts.empty());
}

TEST_F(InstallTest, PackagesNestedWithoutEndAreRefused) {
    // An archive can hold itself; nesting is cut off long before the disk fills.
    ZipWriter package = cepPackage("innermost");
    for (int level = 0; level < 10; ++level) {
        ZipWriter outer;
        outer.addDeflated("Level.mxi", descriptorXml(fileEntry("csxs", "Inner.zxp"), "<![CDATA[]]>"));
        outer.addStored("Inner.zxp", test::toString(package.bytes()));
        package = outer;
    }
    const Outcome outcome = install(write(package, "Deep.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find("nested"), std::string::npos) << outcome.message;
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, FailedScriptIsReportedWithTheFolderAndTheRunnersText) {
    // Something fills the extension's folder between building the script and running it.
    runner.duringRun = [&] {
        box.write(fs::relative(extensions / "Tone" / "index.html", box.root()), "intruder");
    };
    const Outcome outcome = install(write(cepPackage("tone"), "Tone.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find((extensions / "Tone").string()), std::string::npos) << outcome.message;
    EXPECT_NE(outcome.message.find("appeared while installing"), std::string::npos) << outcome.message;
    EXPECT_EQ(readFile(extensions / "Tone" / "index.html"), "intruder");
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, FailureInTheMiddleOfTheScriptUndoesTheWholeInstall) {
    ZipWriter suite;
    suite.addDeflated("Suite.mxi", descriptorXml(fileEntry("ordinary", "Tone.atn", "$actions", "Photoshop") +
                                                 fileEntry("ordinary", "Guide.txt", "$userdocumentfolder")));
    suite.addDeflated("Tone.atn", "actions");
    suite.addDeflated("Guide.txt", "guide");
    // A file where the Presets folder should be makes the first copy fail; the last one succeeds.
    runner.duringRun = [&] { box.write("Applications/Adobe Photoshop 2024/Presets", "in the way"); };

    const Outcome outcome = install(write(suite, "Suite.zxp"));
    EXPECT_EQ(outcome.status, Outcome::Status::Failed);
    EXPECT_NE(outcome.message.find((photoshop / "Presets" / "Actions" / "Tone.atn").string()),
              std::string::npos)
        << outcome.message;
    EXPECT_FALSE(fs::exists(folders.documents / "Guide.txt"));
    EXPECT_NE(outcome.message.find("nothing was changed"), std::string::npos) << outcome.message;
}

TEST_F(InstallTest, CancelledAuthenticationIsNoFailure) {
    const fs::path fake =
        box.write("fake-osascript", "#!/bin/sh\necho 'execution error: User canceled. (-128)' >&2\nexit 1\n");
    fs::permissions(fake, fs::perms::owner_all);
    PrivilegedRunner cancelling(PrivilegedRunner::Mode::AppleScriptAdmin, fake);
    const Engine withPrompt(folders, &cancelling);

    const Outcome outcome =
        withPrompt.install(withPrompt.check(write(cepPackage("tone"), "Tone.zxp"), Scope::System), prompter);
    EXPECT_EQ(outcome.status, Outcome::Status::Cancelled);
    EXPECT_FALSE(fs::exists(extensions / "Tone"));
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, HostileNamesLandExactlyAndRunNothing) {
    fs::create_directories(box.root() / "cwd");
    const WorkingFolder inside(box.root() / "cwd");
    const std::string canary = (box.root() / "canary").string();
    const std::string hostile = "q\"d's $(touch canary1) `touch canary2`; touch canary3 \\ \nx";
    const std::string hostileSource =
        "a$(touch " + canary + ")`touch " + canary + "`;'\"\n/b;touch " + canary + ".txt";

    const Outcome plain = install(write(cepPackage("plain"), hostile + ".zxp"));
    ASSERT_EQ(plain.status, Outcome::Status::Succeeded) << plain.message;
    EXPECT_EQ(readFile(extensions / hostile / "index.html"), "plain");

    ZipWriter suite;
    std::string xml = descriptorXml(fileEntry("csxs", hostile + ".zxp") +
                                    fileEntry("ordinary", hostileSource, "$userdocumentfolder/" + hostile) +
                                    fileEntry("ordinary", "d/", "$userdocumentfolder/" + hostile + "/m"));
    xml.replace(xml.find("com.example.suite"), 17, test::xmlAttribute("id " + hostile));
    suite.addDeflated("Suite.mxi", xml);
    suite.addStored(hostile + ".zxp", test::toString(cepPackage("nested").bytes()));
    suite.addDeflated(hostileSource, "source");
    suite.addDeflated("d/" + hostile, "merged");

    const Outcome nested = install(write(suite, "Suite.zxp"));
    ASSERT_EQ(nested.status, Outcome::Status::Succeeded) << nested.message;
    EXPECT_EQ(readFile(extensions / ("id " + hostile) / "index.html"), "nested");
    const fs::path target = folders.documents / hostile;
    EXPECT_EQ(readFile(target / fs::path(hostileSource).filename()), "source");
    EXPECT_EQ(readFile(target / "m" / hostile), "merged");

    for (const fs::path& unexpected :
         {box.root() / "cwd" / "canary1", box.root() / "cwd" / "canary2", box.root() / "cwd" / "canary3",
          fs::path(canary), fs::path(canary + ".txt")}) {
        EXPECT_FALSE(fs::exists(unexpected)) << unexpected;
    }
    EXPECT_TRUE(fs::is_empty(box.root() / "cwd"));
}

TEST_F(InstallTest, TheCheckWritesNothingAndTheInstallUnpacksWhatWasCheckedOnce) {
    const fs::path package = write(suitePackage(), "Suite.zxp");
    WatchingProgress progress;
    CheckedPackage checked = engine.check(package, Scope::System, &progress);
    ASSERT_NE(checked.check().verdict, Verdict::Refuse);
    EXPECT_EQ(progress.entries, 6);
    // Read in place: nothing of the package lies anywhere yet, and its digests are known.
    EXPECT_TRUE(temporaryIsEmpty());
    ASSERT_NE(checked.contents(), nullptr);
    const PKZip::TreeItem* descriptor = checked.contents()->find("Suite.mxi");
    ASSERT_NE(descriptor, nullptr);
    EXPECT_FALSE(descriptor->folder);

    // The install's private workspace, and the extractions in it while the script runs.
    fs::path workspace;
    std::vector<std::string> folderNames;
    runner.duringRun = [&] {
        ASSERT_EQ(std::distance(fs::directory_iterator(folders.temporary), fs::directory_iterator()), 1);
        workspace = fs::directory_iterator(folders.temporary)->path();
        for (const fs::directory_entry& entry : fs::directory_iterator(workspace)) {
            folderNames.push_back(entry.path().filename().string());
        }
    };
    prompter = ScriptedPrompter(true);
    const Outcome outcome = engine.install(std::move(checked), prompter);
    ASSERT_EQ(outcome.status, Outcome::Status::Succeeded) << outcome.message;
    EXPECT_EQ(readFile(extensions / "com.example.suite" / "index.html"), "panel");
    EXPECT_EQ(readFile(photoshop / "Presets" / "Actions" / "Tone.atn"), "actions");
    ASSERT_EQ(prompter.shown.size(), 1u);
    EXPECT_EQ(prompter.shown[0].licenseText, "Be nice.");
    EXPECT_TRUE(prompter.asked.empty());
    // The script moved the unpacked files into place: one extraction per package, no other.
    ASSERT_EQ(runner.scripts.size(), 1u);
    EXPECT_NE(runner.scripts[0].toShell().find(workspace.string() + "/1/"), std::string::npos);
    std::sort(folderNames.begin(), folderNames.end());
    // (beside them, the install records written for the same script)
    EXPECT_EQ(folderNames, (std::vector<std::string>{".records", "1", "2"}));
    // The workspace went with the install.
    EXPECT_TRUE(temporaryIsEmpty());
}

TEST_F(InstallTest, APackageChangedAfterItsCheckInstallsNothing) {
    const fs::path package = write(suitePackage(), "Suite.zxp");
    // Each a change the check could not have seen: a file more, other files under the package's
    // name, no package at all.
    const std::vector<std::pair<std::string, std::function<void()>>> changes = {
        {"a file more",
         [&] {
             ZipWriter zip = suitePackage();
             zip.addStored("extra.txt", "more");
             zip.write(package);
         }},
        {"another package", [&] { cepPackage("other").write(package); }},
        {"gone", [&] { fs::remove(package); }},
    };
    for (const auto& [name, change] : changes) {
        write(suitePackage(), "Suite.zxp");
        CheckedPackage checked = engine.check(package, Scope::System);
        ASSERT_NE(checked.check().verdict, Verdict::Refuse) << name;
        change();
        prompter = ScriptedPrompter(true);
        const Outcome outcome = engine.install(std::move(checked), prompter);
        EXPECT_EQ(outcome.status, Outcome::Status::Failed) << name;
        EXPECT_TRUE(runner.scripts.empty()) << name;
        EXPECT_FALSE(fs::exists(extensions / "com.example.suite")) << name;
        EXPECT_TRUE(temporaryIsEmpty()) << name;
    }
}

TEST_F(InstallTest, AVerdictOfAskIsPutOnceBeforeAnythingElse) {
    // Made for a host that is not installed: the check asks.
    ZipWriter zip;
    zip.addDeflated("CSXS/manifest.xml",
                    test::manifestXml("com.example.ae", "Motion", "1.0", {{"AEFT", "[20,99]"}}));
    zip.addDeflated("index.html", "motion");
    const fs::path package = write(zip, "Motion.zxp");
    for (const bool goAhead : {false, true}) {
        CheckedPackage checked = engine.check(package, Scope::System);
        ASSERT_EQ(checked.check().verdict, Verdict::Ask);
        prompter = ScriptedPrompter(true, goAhead);
        const Outcome outcome = engine.install(std::move(checked), prompter);
        EXPECT_EQ(outcome.status, goAhead ? Outcome::Status::Succeeded : Outcome::Status::Declined)
            << outcome.message;
        ASSERT_EQ(prompter.asked.size(), 1u);
        ASSERT_EQ(prompter.asked[0].size(), 1u);
        EXPECT_NE(prompter.asked[0][0].find("No installed host application fits Motion 1.0"),
                  std::string::npos)
            << prompter.asked[0][0];
        EXPECT_EQ(fs::exists(extensions / "Motion" / "index.html"), goAhead);
        EXPECT_EQ(runner.scripts.size(), goAhead ? 1u : 0u);
        EXPECT_TRUE(temporaryIsEmpty());
    }
}

TEST_F(InstallTest, PlansThatAreNotToBeCarriedOutRunNothing) {
    const fs::path suite = write(suitePackage(), "Suite.zxp");
    ZipWriter notAnExtension;
    notAnExtension.addDeflated("index.html", "x");
    const fs::path refused = write(notAnExtension, "Plain.zxp");
    struct Case {
        const char* name;
        fs::path package;
        bool answer;
        Outcome::Status status;
        Cause cause;
        std::size_t asked;
    };
    const Case cases[] = {
        {"refused", refused, true, Outcome::Status::Failed, Cause::NotAnExtension, 0},
        {"declined", suite, false, Outcome::Status::Declined, Cause::Declined, 1},
    };
    for (const Case& c : cases) {
        const auto before = outsideTemporary();
        prompter = ScriptedPrompter(c.answer);
        const Outcome outcome = engine.install(engine.check(c.package, Scope::System), prompter);
        EXPECT_EQ(outcome.status, c.status) << c.name << ": " << outcome.message;
        EXPECT_EQ(outcome.cause, c.cause) << c.name;
        EXPECT_EQ(prompter.shown.size(), c.asked) << c.name;
        EXPECT_EQ(outsideTemporary(), before) << c.name;
        EXPECT_TRUE(temporaryIsEmpty()) << c.name;
    }
    // A check installed from another workspace than its own, or from one that is gone, installs
    // nothing either: only what the check unpacked is ever put in place.
    const PackageInstaller installer(&runner);
    TemporaryFolder other(folders.temporary);
    {
        TemporaryFolder workspace(folders.temporary);
        const PackageCheck check = checkPackage(folders, suite, Scope::System, workspace);
        prompter = ScriptedPrompter(true);
        EXPECT_EQ(installer.installChecked(check, other, prompter).status, Outcome::Status::Failed);
    }
    PackageCheck gone;
    {
        TemporaryFolder workspace(folders.temporary);
        gone = checkPackage(folders, suite, Scope::System, workspace);
    }
    TemporaryFolder workspace(folders.temporary);
    EXPECT_EQ(installer.installChecked(gone, workspace, prompter).cause, Cause::NotFound);
    EXPECT_TRUE(prompter.shown.empty());
    EXPECT_TRUE(runner.scripts.empty());
}

TEST_F(InstallTest, ProgressCountsEveryEntryOfThePackageAndOfThePackagesItCarries) {
    const fs::path package = write(suitePackage(), "Suite.zxp");
    const ZipWriter panel = cepPackage("panel");
    panel.write(packages / "Panel.zxp");
    TemporaryFolder workspace(folders.temporary);
    WatchingProgress progress;
    planInstall(folders, package, "", Scope::System, workspace, &progress);
    // Suite: 3 entries; the panel inside: 3 more.
    EXPECT_EQ(progress.entries, 6);
    EXPECT_EQ(progress.total, PKZip::declaredSize(package) + PKZip::declaredSize(packages / "Panel.zxp"));
    EXPECT_EQ(progress.done, progress.total);
}

TEST_F(InstallTest, CancelledExtractionLeavesNothingBehindAndInstallsNothing) {
    // Asked before each entry and before each chunk written: the suite's descriptor at 1 and 2,
    // its panel package at 3 and 4, its action file at 5 and 6; then the panel's folder entry at 7
    // and its manifest at 8.
    ZipWriter big = cepPackage("big");
    big.addStored("media.bin", std::string(3u << 20, 'x'));  // streamed in chunks
    const fs::path bigPackage = write(big, "Big.zxp");
    const fs::path suite = write(suitePackage(), "Suite.zxp");
    struct Case {
        fs::path package;
        int cancelAt;
    };
    // The first entry; the middle of the suite; inside the nested panel; in the middle of the big
    // entry (before its third chunk).
    const Case cases[] = {{suite, 1}, {suite, 4}, {suite, 8}, {bigPackage, 9}};
    for (const Case& c : cases) {
        const std::string name = c.package.filename().string() + " at " + std::to_string(c.cancelAt);
        const auto before = outsideTemporary();
        WatchingProgress progress(c.cancelAt);
        CheckedPackage checked = engine.check(c.package, Scope::System, &progress);
        const PackageCheck& check = checked.check();
        EXPECT_EQ(progress.asked, c.cancelAt) << name;
        EXPECT_TRUE(check.cancelled) << name;
        EXPECT_EQ(check.verdict, Verdict::Refuse) << name;
        ASSERT_FALSE(check.warnings.empty()) << name;
        EXPECT_EQ(warningCodeName(check.warnings.front().code), "cancelled") << name;
        // The check's workspace holds nothing of the package.
        for (const fs::directory_entry& workspace : fs::directory_iterator(folders.temporary)) {
            EXPECT_TRUE(fs::is_empty(workspace.path())) << name;
        }

        prompter = ScriptedPrompter(true);
        const Outcome outcome = engine.install(std::move(checked), prompter);
        EXPECT_EQ(outcome.status, Outcome::Status::Cancelled) << name;
        EXPECT_TRUE(prompter.shown.empty()) << name;
        EXPECT_EQ(outsideTemporary(), before) << name;
        EXPECT_TRUE(temporaryIsEmpty()) << name;

        TemporaryFolder workspace(folders.temporary);
        WatchingProgress again(c.cancelAt);
        EXPECT_EQ(causeOfPlan(c.package, workspace, &again), Cause::Cancelled) << name;
        EXPECT_TRUE(fs::is_empty(workspace.path())) << name;
    }
    // The big entry was stopped in its middle: fewer entries were done than the package holds.
    WatchingProgress partway(9);
    TemporaryFolder workspace(folders.temporary);
    EXPECT_EQ(causeOfPlan(bigPackage, workspace, &partway), Cause::Cancelled);
    EXPECT_EQ(partway.entries, 3);
    EXPECT_TRUE(runner.scripts.empty());
}

}  // namespace
}  // namespace plugwell
