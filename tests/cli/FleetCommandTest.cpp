/*
 * Runs the CLI's install, remove, list, doctor and help commands against a sandboxed root and
 * checks the contract that scripts depend on: exit statuses, one JSON object per call,
 * confirmation options and per-user targeting. FleetCommandTest builds .zxp packages in m_packages
 * and puts --root before every call. QuestionTest repeats one scenario for each question an
 * install can raise, and the test is named by the case label. The statuses checked are 0 for
 * success, 1 for a missing extension, 2 for a usage error, 3 for a declined prompt, 4 for a
 * question that --yes alone leaves unanswered and 5 for a package that is not an extension.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CheckFixture.h"
#include "CliRun.h"
#include "Sandbox.h"
#include "ZipWriter.h"

// What management tools script: each question of the check answered by its own option, exit
// statuses that say what happened, one JSON object per install or removal, help per command.
namespace plugwell {
namespace {

namespace fs = std::filesystem;
using test::CheckCommandTest;
using test::manifestXml;
using test::plainPackage;
using test::runCli;

class FleetCommandTest : public CheckCommandTest {
protected:
    // Writes each package to its own new folder as <id>.zxp, with a manifest naming the given host
    // code and range [20.0,99.9]; passing AEFT instead of PHXS is how the NoHost case raises its
    // question.
    fs::path package(const std::string& id, const std::string& version, const std::string& code = "PHXS") {
        const fs::path file = m_packages.newFolder() / (id + ".zxp");
        plainPackage(manifestXml(id, "Tone", version, {{code, "[20.0,99.9]"}})).write(file);
        return file;
    }

    // Inserting at the front keeps --root ahead of the command name; because arguments is taken by
    // value, the caller's vector is left as it was.
    test::CliRun run(std::vector<std::string> arguments, const std::string& input = "") {
        arguments.insert(arguments.begin(), {"--root", m_box.root().string()});
        return runCli(arguments, input);
    }
};

// Describes one question an install can raise: what to install, what to install first, the option
// that answers it and an option that must not answer it.
struct QuestionCase {
    const char* label;
    const char* installed;  // the version installed before, or nullptr
    // With com.adobe.tone the VendorId case raises a question that only --force answers.
    const char* id;
    const char* code;
    const char* answer;     // the option that answers the question
    const char* unrelated;  // an option for another question, which does not
};

// Lets gtest show a failing case by its label instead of by its raw bytes.
void PrintTo(const QuestionCase& c, std::ostream* os) {  // NOLINT(readability-identifier-naming)
    *os << c.label;
}

class QuestionTest : public FleetCommandTest, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionTest, YesAloneStopsWithFourAndTheOptionForTheQuestionGoesAhead) {
    const QuestionCase& c = GetParam();
    const fs::path folder = m_box.extensionsFolder() / c.id;
    if (c.installed) {
        m_box.addExtension(c.id, manifestXml(c.id, "Tone", c.installed, {{"PHXS", "[20.0,99.9]"}}));
    }
    const std::string before = c.installed ? test::readFile(folder / "CSXS" / "manifest.xml") : "";
    const fs::path zxp = package(c.id, "1.0", c.code);

    // The first pass gives --yes alone and the second adds the option for another question; each
    // must stop with status 4, name the right option and leave the folder as it was, present only
    // when something was installed first.
    for (const char* extra : {"", c.unrelated}) {
        std::vector<std::string> arguments = {"install", zxp.string(), "--yes"};
        // *extra is the terminating zero for "", so the first pass adds no option.
        if (*extra) {
            arguments.push_back(extra);
        }
        const test::CliRun stopped = run(arguments);
        EXPECT_EQ(stopped.status, 4) << extra << stopped.err;
        EXPECT_NE(
            stopped.err.find("nothing was installed; add " + std::string(c.answer) + " to install anyway."),
            std::string::npos)
            << stopped.err;
        EXPECT_EQ(fs::exists(folder), c.installed != nullptr);
    }
    // Even when stopped, the JSON form must be one object with ok false, a null change, no
    // extensions and cause needs-confirmation.
    const test::CliRun json = run({"install", zxp.string(), "--yes", "--json"});
    EXPECT_EQ(json.status, 4);
    EXPECT_EQ(
        json.out.rfind("{\"schemaVersion\": 1, \"ok\": false, \"change\": null, \"extensions\": [], ", 0), 0u)
        << json.out;
    EXPECT_NE(json.out.find("\"error\": {\"cause\": \"needs-confirmation\", \"message\": "),
              std::string::npos)
        << json.out;
    // The stopped installs must leave the earlier manifest byte for byte unchanged.
    if (c.installed) {
        EXPECT_EQ(test::readFile(folder / "CSXS" / "manifest.xml"), before);
    }

    // Both the specific option and --force must go ahead; each pass removes the folder and
    // reinstalls the old version so it faces the same question again. For VendorId the answer is
    // --force, so that option is tried twice.
    for (const char* answer : {c.answer, "--force"}) {
        fs::remove_all(folder);
        if (c.installed) {
            m_box.addExtension(c.id, manifestXml(c.id, "Tone", c.installed, {{"PHXS", "[20.0,99.9]"}}));
        }
        const test::CliRun done = run({"install", zxp.string(), "--yes", answer});
        EXPECT_EQ(done.status, 0) << answer << done.err;
        EXPECT_NE(test::readFile(folder / "CSXS" / "manifest.xml").find("Version=\"1.0\""),
                  std::string::npos);
    }
}

// The lambda turns each label into the test name suffix, as in
// Questions/QuestionTest.YesAloneStopsWithFourAndTheOptionForTheQuestionGoesAhead/Downgrade.
INSTANTIATE_TEST_SUITE_P(Questions, QuestionTest,
                         ::testing::Values(QuestionCase{"Downgrade", "2.0", "com.example.tone", "PHXS",
                                                        "--allow-downgrade", "--allow-no-host"},
                                           QuestionCase{"NoHost", nullptr, "com.example.tone", "AEFT",
                                                        "--allow-no-host", "--allow-downgrade"},
                                           QuestionCase{"VendorId", nullptr, "com.adobe.tone", "PHXS",
                                                        "--force", "--allow-unverified"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(FleetCommandTest, InteractiveInstallsAskOnlyWhatNoOptionAnswered) {
    const fs::path zxp = package("com.example.motion", "1.0", "AEFT");
    // Without --yes the install asks, and the answer n gives status 3.
    const test::CliRun asked = run({"install", zxp.string()}, "n\n");
    EXPECT_EQ(asked.status, 3);
    EXPECT_NE(asked.out.find("Install anyway? [y/N] "), std::string::npos) << asked.out;

    // --allow-no-host already answers the only question, so no prompt is printed and no input is
    // needed.
    const test::CliRun allowed = run({"install", zxp.string(), "--allow-no-host"});
    EXPECT_EQ(allowed.status, 0) << allowed.err;
    EXPECT_EQ(allowed.out.find("Install anyway?"), std::string::npos) << allowed.out;
}

TEST_F(FleetCommandTest, InstallAndRemoveAsJsonPrintOneObject) {
    const fs::path folder = m_box.extensionsFolder() / "com.example.tone";
    const test::CliRun first =
        run({"install", package("com.example.tone", "1.0").string(), "--yes", "--json"});
    EXPECT_EQ(first.status, 0) << first.err;
    // Compared as a whole string, trailing newline included, so any extra output, changed field
    // order or spacing fails.
    EXPECT_EQ(first.out,
              "{\"schemaVersion\": 1, \"ok\": true, \"change\": \"new\", \"extensions\": "
              "[{\"bundleId\": \"com.example.tone\", \"version\": \"1.0\", \"path\": \"" +
                  folder.string() + "\", \"scope\": \"system\", \"change\": \"new\"}], \"warnings\": []}\n");

    const test::CliRun upgrade =
        run({"install", package("com.example.tone", "2.0").string(), "--yes", "--json"});
    EXPECT_EQ(upgrade.status, 0) << upgrade.err;
    // Installing 2.0 over 1.0 must report change upgrade at the top level.
    EXPECT_EQ(upgrade.out.rfind("{\"schemaVersion\": 1, \"ok\": true, \"change\": \"upgrade\"", 0), 0u)
        << upgrade.out;

    const test::CliRun removed = run({"remove", "com.example.tone", "--yes", "--json"});
    EXPECT_EQ(removed.status, 0) << removed.err;
    // The removed entry carries version 2.0, the one left by the upgrade.
    EXPECT_EQ(removed.out,
              "{\"schemaVersion\": 1, \"ok\": true, \"change\": \"removed\", \"extensions\": "
              "[{\"bundleId\": \"com.example.tone\", \"version\": \"2.0\", \"path\": \"" +
                  folder.string() +
                  "\", \"scope\": \"system\", \"change\": \"removed\"}], "
                  "\"warnings\": []}\n");
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(FleetCommandTest, FailuresAsJsonCarryTheCauseAndTheStatusSaysWhich) {
    const fs::path stray = m_packages.path() / "Stray.zxp";
    test::ZipWriter notAnExtension;
    // A package holding only readme.txt must be refused with status 5 and cause not-an-extension.
    notAnExtension.addDeflated("readme.txt", "just a file");
    notAnExtension.write(stray);
    const test::CliRun refused = run({"install", stray.string(), "--yes", "--json"});
    EXPECT_EQ(refused.status, 5);
    EXPECT_EQ(
        refused.out.rfind("{\"schemaVersion\": 1, \"ok\": false, \"change\": null, \"extensions\": [], "
                          "\"warnings\": [], \"error\": {\"cause\": \"not-an-extension\", \"message\": \"",
                          0),
        0u)
        << refused.out;

    const test::CliRun missing = run({"remove", "com.example.none", "--yes", "--json"});
    // Removing a bundle that is not installed gives status 1 and cause not-found.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(
        missing.out.find("\"error\": {\"cause\": \"not-found\", \"message\": \"'com.example.none' is not "
                         "installed"),
        std::string::npos)
        << missing.out;

    // A script cannot answer a question, so --json must come with --yes.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"install", stray.string(), "--json"}, {"remove", "x", "--json"}}) {
        const test::CliRun usage = run(arguments);
        EXPECT_EQ(usage.status, 2);
        EXPECT_NE(usage.err.find(" --json needs --yes"), std::string::npos) << usage.err;
        // The usage error goes to stderr only; stdout stays empty, so a script reading JSON never
        // sees a partial object.
        EXPECT_EQ(usage.out, "");
    }
}

TEST_F(FleetCommandTest, SystemAndUserPickTheCopyWhenBothScopesHoldIt) {
    const std::string manifest = manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[20.0,99.9]"}});
    const fs::path shared = m_box.addExtension("tone", manifest);
    const fs::path mine = m_box.addExtension("tone", manifest, ExtensionScope::User);

    const test::CliRun both = run({"remove", "com.example.tone", "--yes", "--json"});
    // With the bundle in both scopes, remove cannot choose a copy, so it stops with status 4 and
    // puts the hint on stderr.
    EXPECT_EQ(both.status, 4);
    EXPECT_NE(both.out.find("\"cause\": \"needs-confirmation\""), std::string::npos) << both.out;
    EXPECT_NE(both.err.find("add --system to remove the shared copy or --user to remove yours"),
              std::string::npos)
        << both.err;

    // Naming both scopes at once is a usage error.
    EXPECT_EQ(run({"remove", "com.example.tone", "--user", "--system"}).status, 2);
    const test::CliRun system = run({"remove", "com.example.tone", "--system", "--yes"});
    EXPECT_EQ(system.status, 0) << system.err;
    EXPECT_FALSE(fs::exists(shared));
    EXPECT_TRUE(fs::exists(mine));
    // A second --system remove finds no shared copy and exits 1, while the user's copy stays.
    EXPECT_EQ(run({"remove", "com.example.tone", "--system", "--yes"}).status, 1);
    EXPECT_TRUE(fs::exists(mine));
}

// The owner's user id, or -1 when it cannot be read.
long ownerOf(const fs::path& path) {
    // lstat does not follow links, so for a symlink the link's own owner is read.
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<long>(info.st_uid) : -1;
}

TEST_F(FleetCommandTest, ForUserActsInThatUsersFoldersAndLeavesTheFilesToThem) {
    const fs::path home = m_box.root() / "Users" / "alice";
    fs::create_directories(home);
    // Running as root, as a management tool does, the files made must end up alice's.
    const bool root = ::geteuid() == 0;
    // The uid given to alice's home; the chown only runs as root, because changing ownership to
    // another user otherwise fails.
    constexpr unsigned kAlice = 4321;
    if (root) {
        ASSERT_EQ(::chown(home.c_str(), kAlice, kAlice), 0);
    }
    const fs::path zxp = package("com.example.tone", "1.0");
    const test::CliRun installed = run({"--for-user", "alice", "install", zxp.string(), "--user", "--yes"});
    EXPECT_EQ(installed.status, 0) << installed.err;
    const fs::path folder =
        home / "Library" / "Application Support" / "Adobe" / "CEP" / "extensions" / "com.example.tone";
    EXPECT_TRUE(fs::exists(folder / "CSXS" / "manifest.xml"));
    // The install must land in alice's folder and not in the invoking user's own extensions
    // folder.
    EXPECT_FALSE(fs::exists(m_box.userExtensionsFolder() / "com.example.tone"));

    const test::CliRun listed = run({"--for-user", "alice", "list", "--json"});
    EXPECT_NE(listed.out.find("\"path\": \"" + folder.string() + "\", \"scope\": \"user\""),
              std::string::npos)
        << listed.out;

    EXPECT_EQ(run({"--for-user", "alice", "debug-mode", "on"}).status, 0);
    const fs::path preferences = home / "Library" / "Preferences" / "com.adobe.CSXS.11.plist";
    EXPECT_TRUE(fs::exists(preferences));
    // Ownership can only be checked as root; otherwise the runner owns every file and the chown
    // above never ran.
    if (root) {
        // Covers the created folders and their parent extensions folder, the manifest and
        // index.html, and the plist with its Preferences folder, so every new entry on both paths
        // must belong to alice.
        for (const fs::path& path :
             {folder, folder / "CSXS", folder / "CSXS" / "manifest.xml", folder / "index.html",
              folder.parent_path(), preferences, preferences.parent_path()}) {
            EXPECT_EQ(ownerOf(path), kAlice) << path;
        }
    }
}

TEST_F(FleetCommandTest, ForUserOfNoSuchUserIsAUsageError) {
    // None of these names may be accepted as a user, including .., Shared and a name holding a
    // slash, and each refusal must name the user as given.
    for (const char* name : {"nobody-here", "..", "Shared", "a/b"}) {
        const test::CliRun result = run({"--for-user", name, "list"});
        EXPECT_EQ(result.status, 2) << name;
        EXPECT_NE(result.err.find("plugwell-cli: there is no user '" + std::string(name) + "'"),
                  std::string::npos)
            << result.err;
    }
}

TEST_F(FleetCommandTest, AllUsersListsAndDiagnosesEveryUsersOwnCopies) {
    const std::string manifest = manifestXml("com.example.tone", "Tone", "1.0", {{"PHXS", "[20.0,99.9]"}});
    m_box.addExtension("tone", manifest);
    const auto userFolder = [&](const std::string& user) {
        return m_box.root() / "Users" / user / "Library" / "Application Support" / "Adobe" / "CEP" /
               "extensions";
    };
    for (const char* user : {"bob", "alice"}) {
        // m_box.write takes a path relative to the sandbox root, which is why fs::relative is used
        // here.
        m_box.write(fs::relative(userFolder(user) / "tone" / "CSXS" / "manifest.xml", m_box.root()),
                    manifest);
    }
    fs::create_directories(m_box.root() / "Users" / "Shared");

    const test::CliRun mine = run({"list", "--json"});
    // Without --all-users only the invoking user's copies are listed, so alice must not appear.
    EXPECT_EQ(mine.out.find("alice"), std::string::npos) << mine.out;
    const test::CliRun all = run({"list", "--all-users", "--json"});
    EXPECT_EQ(all.status, 0) << all.err;
    const std::size_t alice = all.out.find("\"path\": \"" + (userFolder("alice") / "tone").string() +
                                           "\", \"scope\": \"user\", \"user\": \"alice\"");
    const std::size_t bob = all.out.find("\"path\": \"" + (userFolder("bob") / "tone").string() +
                                         "\", \"scope\": \"user\", \"user\": \"bob\"");
    EXPECT_NE(alice, std::string::npos) << all.out;
    // alice was written second yet must be listed before bob.
    EXPECT_LT(alice, bob) << all.out;
    EXPECT_NE(all.out.find("\"scope\": \"system\", \"hosts\""), std::string::npos) << all.out;
    EXPECT_NE(run({"list", "--all-users"}).out.find("user alice"), std::string::npos);

    const test::CliRun doctor = run({"doctor", "com.example.tone", "--all-users", "--json"});
    EXPECT_NE(doctor.out.find((userFolder("alice") / "tone").string()), std::string::npos) << doctor.out;
    EXPECT_NE(doctor.out.find((userFolder("bob") / "tone").string()), std::string::npos) << doctor.out;
    // Combining --fix with --all-users is refused as a usage error.
    EXPECT_EQ(run({"doctor", "--all-users", "--fix", "--yes"}).status, 2);
}

TEST(CommandHelp, EachCommandHasItsOwnPageAndMistakesAreSuggestedAWord) {
    for (const char* command :
         {"hosts", "list", "check", "install", "remove", "debug-mode", "doctor", "inspect"}) {
        const test::CliRun viaHelp = runCli({"help", command});
        EXPECT_EQ(viaHelp.status, 0) << command;
        const test::CliRun viaOption = runCli({command, "--help"});
        EXPECT_EQ(viaOption.status, 0) << command;
        // Both ways of asking for a command's help must print the same page.
        EXPECT_EQ(viaHelp.out, viaOption.out) << command;
        EXPECT_EQ(viaHelp.out.rfind("Usage: plugwell-cli ", 0), 0u) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find(std::string(" ") + command), std::string::npos) << viaHelp.out;
        EXPECT_NE(viaHelp.out.find("\nExample:\n  plugwell-cli " + std::string(command)), std::string::npos)
            << viaHelp.out;
        // A command's page must not hold the Commands: list, which only plain help prints.
        EXPECT_EQ(viaHelp.out.find("Commands:"), std::string::npos) << "not the whole page: " << viaHelp.out;
    }
    EXPECT_NE(runCli({"install", "--help"}).out.find("--allow-unverified"), std::string::npos);
    EXPECT_NE(runCli({"help"}).out.find("Commands:"), std::string::npos);

    struct Case {
        std::vector<std::string> arguments;
        const char* message;
    };
    // Close misspellings of a command or an option get a suggestion; frobnicate gets none, so its
    // message ends right after the name.
    for (const Case& c : {Case{{"instal", "x.zxp"}, "unknown command 'instal'; did you mean 'install'?"},
                          Case{{"doctr"}, "did you mean 'doctor'?"},
                          Case{{"help", "lsit"}, "unknown command 'lsit'; did you mean 'list'?"},
                          Case{{"list", "--jsn"}, "unknown option --jsn; did you mean --json?"},
                          Case{{"frobnicate"}, "unknown command 'frobnicate'\n"}}) {
        const test::CliRun run = runCli(c.arguments);
        EXPECT_EQ(run.status, 2) << c.message;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace plugwell
