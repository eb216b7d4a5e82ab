#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "platform/CommandScript.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// One install while its script is built: where packages are extracted, who approves descriptors,
// and what the script will put in place.
struct InstallSession {
    InstallSession(InstallPrompter& prompter, TemporaryFolder& workspace)
        : prompter(prompter), workspace(workspace) {}

    InstallPrompter& prompter;
    TemporaryFolder& workspace;                    // private folder that receives every extraction
    std::vector<std::filesystem::path> installed;  // what the script puts in place, checked after the run
    bool declined = false;                         // the descriptor processed last was declined
    int depth = 0;                                 // packages nested in packages
};

// Installs packages: extracts them, builds the script their descriptors (or their own folder)
// call for, runs it and checks what it left behind.
class PackageInstaller {
public:
    PackageInstaller(const WellKnownFolders& folders, PrivilegedRunner* runner)
        : m_folders(folders), m_runner(runner) {}

    // Extracts the package into the session's workspace and returns the commands that install it.
    // Throws for a damaged archive or descriptor, or a name or path that would leave its folder.
    CommandScript installScript(const std::filesystem::path& package, const std::string& identifier,
                                InstallSession& session) const;
    // The commands of one install descriptor, after the user approved it; empty when declined.
    CommandScript descriptorScript(const std::filesystem::path& descriptor, InstallSession& session) const;
    // The whole install; every failure comes back as an Outcome, never as an exception.
    Outcome install(const std::filesystem::path& package, const std::string& identifier,
                    InstallPrompter& prompter) const;

private:
    const WellKnownFolders& m_folders;
    PrivilegedRunner* m_runner;
};

}  // namespace plugwell
