#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Sandbox.h"
#include "catalogue/CepVersions.h"
#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/ExtensionFolders.h"
#include "catalogue/LoadModel.h"
#include "catalogue/ManifestReader.h"

namespace plugwell {
namespace {

using test::manifestXml;
using test::Sandbox;

struct CepCase {
    const char* code;
    const char* version;
    const char* cep;  // "" for unknown
};

TEST(CepVersions, HostVersionsMapToTheCepTheyRun) {
    const CepCase cases[] = {
        {"PHXS", "25.0", "11"},    // Photoshop 2024 before 25.12
        {"PHSP", "25.12", "12"},   // the release that brings CEP 12
        {"phxs", "26.3", "12"},    // newer than the table: its newest CEP
        {"PHXS", "13.0", ""},      // older than the first row
        {"PPRO", "8.1", ""},       // a release the tables leave blank
        {"PPRO", "10.3", "6"},     //
        {"AEFT", "18.4", "11"},    //
        {"AEFT", "18.3.9", "10"},  //
        {"FLPR", "15.2", "6.1"},   //
        {"MUSE", "2018.0", ""},    // a product without CEP rows
        {"AEFX", "23.0", ""},      // a code CEP does not know
        {"DRWV", "21.2.0", "10"},  // the later of the Cookbooks' two answers
        {"ILST", "28.0", "11"},    //
        {"PHXS", "twenty", ""},    // a catalogue version that is not a number
        {"PHXS", "", ""},          //
    };
    for (const CepCase& c : cases) {
        const std::optional<std::string> cep = cepVersionOf(c.code, c.version);
        EXPECT_EQ(cep.value_or(""), c.cep) << c.code << ' ' << c.version;
    }
    EXPECT_EQ(firstHostVersionWithCep("PHXS", 12).value_or(""), "25.12");
    EXPECT_EQ(firstHostVersionWithCep("AEFT", 11).value_or(""), "18.4");
    EXPECT_FALSE(firstHostVersionWithCep("IDSN", 12));
    EXPECT_EQ(cepMajor("12.0").value_or(-1), 12);
    EXPECT_FALSE(cepMajor("CSXS"));
}

AdobeApp host(const std::string& code, const std::string& name, const std::string& version) {
    return AdobeApp{version, name, code, std::nullopt, ""};
}

AdobeExtension extension(const std::vector<std::pair<std::string, std::string>>& hosts,
                         const std::string& requiredRuntime = "", const std::string& path = "/ext/tone") {
    Manifest manifest = readManifest(manifestXml("com.example.tone", "Tone Curves", "2.1.0", hosts));
    manifest.requiredRuntime = requiredRuntime;
    return extensionFromManifest(manifest, path, ExtensionScope::System);
}

std::vector<std::string> codes(const std::vector<LoadProblem>& reasons) {
    std::vector<std::string> result;
    for (const LoadProblem& reason : reasons) {
        result.emplace_back(loadReasonCode(reason.reason));
    }
    return result;
}

struct RuleCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> hosts;
    std::string requiredRuntime;
    std::string path;
    LoadSignature signature;
    std::vector<int> debugOn;
    std::vector<std::string> extensionReasons;
    std::vector<std::string> hostReasons;  // for Photoshop 2024 (25.0), when it is named
    bool loads;
};

TEST(LoadModel, EachRuleStopsTheLoadOnItsOwn) {
    const std::vector<AdobeApp> hosts = {host("PHXS", "Photoshop 2024", "25.0"),
                                         host("AEFT", "After Effects 2023", "23.0")};
    const RuleCase cases[] = {
        {"fits", {{"PHXS", "[22.0,99.9]"}}, "", "/ext/tone", LoadSignature::Valid, {}, {}, {}, true},
        {"alias", {{"PHSP", "22.0"}}, "11.0", "/ext/tone", LoadSignature::Valid, {}, {}, {}, true},
        {"range",
         {{"PHXS", "[22.0,24.9]"}},
         "",
         "/ext/tone",
         LoadSignature::Valid,
         {},
         {},
         {"host-version"},
         false},
        {"exclusive bound",
         {{"PHXS", "[22.0,25.0)"}},
         "",
         "/ext/tone",
         LoadSignature::Valid,
         {},
         {},
         {"host-version"},
         false},
        {"cep",
         {{"PHXS", "22.0"}},
         "12.0",
         "/ext/tone",
         LoadSignature::Valid,
         {},
         {},
         {"cep-version"},
         false},
        {"unsigned",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Unsigned,
         {},
         {},
         {"unsigned"},
         false},
        {"unsigned, debug on for CEP 11",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Unsigned,
         {11},
         {},
         {},
         true},
        {"unsigned, debug on for another CEP",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Unsigned,
         {12},
         {},
         {"unsigned"},
         false},
        {"expired", {{"PHXS", "22.0"}}, "", "/ext/tone", LoadSignature::Expired, {}, {}, {"expired"}, false},
        {"expired, debug on",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Expired,
         {11},
         {},
         {},
         true},
        {"invalid",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Invalid,
         {},
         {},
         {"invalid-signature"},
         false},
        {"tampered",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Tampered,
         {},
         {},
         {"tampered"},
         false},
        {"hash",
         {{"PHXS", "22.0"}},
         "",
         "/ext/tone#2",
         LoadSignature::Valid,
         {},
         {"hash-in-path"},
         {},
         false},
        {"unknown code",
         {{"AEFX", "20.0"}},
         "",
         "/ext/tone",
         LoadSignature::Valid,
         {},
         {"unknown-host-code"},
         {},
         false},
        {"unknown code beside a known one",
         {{"AEFX", "20.0"}, {"PHXS", "22.0"}},
         "",
         "/ext/tone",
         LoadSignature::Valid,
         {},
         {"unknown-host-code"},
         {},
         true},
        {"no host", {{"ILST", "20.0"}}, "", "/ext/tone", LoadSignature::Valid, {}, {"no-host"}, {}, false},
        {"no hosts at all", {}, "", "/ext/tone", LoadSignature::Valid, {}, {"no-host"}, {}, false},
    };
    for (const RuleCase& c : cases) {
        LoadInputs inputs;
        inputs.signature = c.signature;
        inputs.debugModeOn = c.debugOn;
        const LoadVerdict verdict = judgeLoad(extension(c.hosts, c.requiredRuntime, c.path), hosts, inputs);
        EXPECT_EQ(codes(verdict.reasons), c.extensionReasons) << c.name;
        const auto photoshop = std::find_if(verdict.hosts.begin(), verdict.hosts.end(),
                                            [](const HostLoad& h) { return h.host.signature == "PHXS"; });
        if (photoshop != verdict.hosts.end()) {
            EXPECT_EQ(codes(photoshop->reasons), c.hostReasons) << c.name;
            EXPECT_EQ(photoshop->cep.value_or(""), "11") << c.name;
        }
        EXPECT_EQ(verdict.loads(), c.loads) << c.name;
    }
}

TEST(LoadModel, ACepTooOldIsToldWithTheReleaseThatBringsIt) {
    const LoadVerdict verdict =
        judgeLoad(extension({{"PHXS", "22.0"}}, "12.0"), {host("PHXS", "Photoshop 2024", "25.0")}, {});
    ASSERT_EQ(verdict.hosts.size(), 1u);
    ASSERT_EQ(verdict.hosts[0].reasons.size(), 1u);
    EXPECT_EQ(verdict.hosts[0].reasons[0].message,
              "Tone Curves 2.1.0 needs CEP 12; Photoshop 2024 (25.0) runs CEP 11.");
    EXPECT_EQ(verdict.hosts[0].reasons[0].fix,
              "Update Photoshop to 25.12 or later, or install a Tone Curves made for CEP 11.");

    // A host the table does not know is never said to load it.
    const LoadVerdict muse =
        judgeLoad(extension({{"MUSE", "2015"}}), {host("MUSE", "Muse CC", "2018.0")}, {});
    ASSERT_EQ(muse.hosts.size(), 1u);
    EXPECT_FALSE(muse.hosts[0].loads);
    EXPECT_EQ(codes(muse.hosts[0].reasons), std::vector<std::string>{"cep-version"});
}

TEST(LoadModel, AnUnknownHostCodeNamesTheCloseOne) {
    const LoadVerdict verdict =
        judgeLoad(extension({{"AEFX", "20.0"}}), {host("AEFT", "After Effects", "23.0")}, {});
    ASSERT_EQ(verdict.reasons.size(), 1u);
    EXPECT_NE(verdict.reasons[0].message.find("AEFT (After Effects)"), std::string::npos)
        << verdict.reasons[0].message;
    const std::pair<const char*, const char*> close[] = {
        {"AEFX", "AEFT"}, {"phxx", "PHXS"}, {"ILTS", "ILST"}, {"QQQQQQ", ""}};
    for (const auto& [code, expected] : close) {
        EXPECT_EQ(closestHostCode(code).value_or(""), expected) << code;
    }
}

TEST(LoadModel, TheHigherVersionWinsAcrossScopesAndTheSystemCopyATie) {
    AdobeExtension system = extension({{"PHXS", "22.0"}});
    AdobeExtension user = extension({{"PHXS", "22.0"}}, "", "/user/tone");
    user.scope = ExtensionScope::User;
    const struct {
        const char* systemVersion;
        const char* userVersion;
        bool systemShadowed;
    } cases[] = {{"2.1.0", "2.2.0", true}, {"2.10.0", "2.9.0", false}, {"2.1.0", "2.1", false}};
    for (const auto& c : cases) {
        system.version = c.systemVersion;
        user.version = c.userVersion;
        EXPECT_EQ(isShadowedBy(system, user), c.systemShadowed) << c.systemVersion << " / " << c.userVersion;
        EXPECT_EQ(isShadowedBy(user, system), !c.systemShadowed) << c.systemVersion << " / " << c.userVersion;
        LoadInputs inputs;
        inputs.otherCopy = &user;
        const LoadVerdict verdict = judgeLoad(system, {host("PHXS", "Photoshop", "25.0")}, inputs);
        EXPECT_EQ(codes(verdict.reasons),
                  c.systemShadowed ? std::vector<std::string>{"shadowed"} : std::vector<std::string>{});
    }
}

TEST(ExtensionFolders, FoldersTheListingSkipsAreToldWithTheirFault) {
    Sandbox box;
    box.addExtension("good", manifestXml("com.example.good", "Good", "1.0", {{"PHXS", "22.0"}}));
    box.addExtension("Outer/Inner", manifestXml("com.example.nested", "Nested", "1.0", {{"PHXS", "22.0"}}));
    box.write("Library/Application Support/Adobe/CEP/extensions/empty/readme.txt", "nothing");
    box.write("Library/Application Support/Adobe/CEP/extensions/broken/CSXS/manifest.xml",
              "<ExtensionManifest");
    box.write("Library/Application Support/Adobe/CEP/extensions/.plugwell-old-x/CSXS/manifest.xml", "<a/>");

    const std::vector<AdobeExtension> listed =
        readInstalledExtensions(box.folders(), VendorExtensions::Hidden);
    ASSERT_EQ(listed.size(), 1u);  // the listing is as it was
    const std::vector<ExtensionFolder> folders =
        readExtensionFolders(box.folders(), VendorExtensions::Hidden);
    ASSERT_EQ(folders.size(), 4u);
    EXPECT_EQ(folders[0].extension->bundleId, "com.example.good");
    const struct {
        const char* name;
        FolderFault fault;
    } expected[] = {{"Outer", FolderFault::NestedFolder},
                    {"broken", FolderFault::NotAnExtension},
                    {"empty", FolderFault::NotAnExtension}};
    for (const auto& e : expected) {
        const auto found = std::find_if(folders.begin(), folders.end(), [&](const ExtensionFolder& f) {
            return f.path.filename() == e.name;
        });
        ASSERT_NE(found, folders.end()) << e.name;
        EXPECT_FALSE(found->extension) << e.name;
        EXPECT_EQ(found->fault, e.fault) << e.name;
    }
}

}  // namespace
}  // namespace plugwell

namespace plugwell {
namespace {

TEST(LoadVerdictSummary, AnUnknownHostCodeBesideALoadingHostStopsNothing) {
    LoadVerdict verdict;
    verdict.reasons.push_back({LoadReason::UnknownHostCode, "AEFX is no host code CEP knows.", "Use AEFT."});
    verdict.hosts.push_back({AdobeApp{}, std::string("11"), true, {}});
    verdict.hosts.push_back(
        {AdobeApp{}, std::string("11"), false, {{LoadReason::Unsigned, "unsigned", "sign"}}});
    EXPECT_EQ(verdict.stopsEverywhere(), nullptr);
    EXPECT_TRUE(verdict.loadsAnywhere());
    EXPECT_FALSE(verdict.loads());

    verdict.reasons.push_back({LoadReason::HashInPath, "# in the path", "rename"});
    ASSERT_NE(verdict.stopsEverywhere(), nullptr);
    EXPECT_EQ(verdict.stopsEverywhere()->reason, LoadReason::HashInPath);
    EXPECT_FALSE(verdict.loadsAnywhere());
}

}  // namespace
}  // namespace plugwell
