#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "install/InstallPlan.h"
#include "install/InstallPrompter.h"
#include "install/Outcome.h"
#include "install/PackageCheck.h"
#include "install/Transaction.h"
#include "platform/CommandScript.h"
#include "platform/TemporaryFolder.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

class PrivilegedRunner;

// One install while its script is built: where packages are extracted, who approves descriptors,
// and the plan the script carries out.
struct InstallSession {
    InstallSession(InstallPrompter& prompter, TemporaryFolder& workspace, Scope scope = Scope::System)
        : prompter(prompter), workspace(workspace) {
        plan.scope = scope;
    }

    InstallPrompter& prompter;
    TemporaryFolder& workspace;  // private folder that receives every extraction
    InstallPlan plan;            // what the script puts in place
    bool declined = false;       // a descriptor was declined
};

// Installs packages: works out the plan, asks for the descriptors' approval, then carries the
// plan out as one transaction and checks what it left behind.
class PackageInstaller {
public:
    PackageInstaller(const WellKnownFolders& folders, PrivilegedRunner* runner)
        : m_folders(folders), m_runner(runner) {}

    // Extracts the package into `workspace` and works out what installing it would do; asks
    // nothing and changes nothing outside the workspace.
    InstallPlan plan(const std::filesystem::path& package, const std::string& identifier, Scope scope,
                     TemporaryFolder& workspace) const;

    // Extracts the package into the session's workspace, asks for each descriptor's approval on
    // the way, and returns the transaction script that installs it (empty when declined).
    // Throws for a damaged archive or descriptor, or a name or path that would leave its folder.
    CommandScript installScript(const std::filesystem::path& package, const std::string& identifier,
                                InstallSession& session) const;
    // The transaction script of one install descriptor, after the user approved it; empty when declined.
    CommandScript descriptorScript(const std::filesystem::path& descriptor, InstallSession& session) const;
    // The whole install; every failure comes back as an Outcome, never as an exception. The user
    // scope runs in this process, without the runner.
    Outcome install(const std::filesystem::path& package, const std::string& identifier,
                    InstallPrompter& prompter, Scope scope = Scope::System) const;
    // Carries out a plan made earlier in `workspace`, which must still hold it: asks each
    // descriptor's approval, then installs the workspace's files; nothing is read from the package
    // again. A plan whose sources are not in the workspace installs nothing (Failed). Every
    // failure comes back as an Outcome.
    Outcome installPlan(const InstallPlan& plan, const TemporaryFolder& workspace,
                        InstallPrompter& prompter) const;
    // A check's plan: a cancelled check is Cancelled and a refused one Failed, with nothing run;
    // the question a verdict of ask calls for is the caller's to put before.
    Outcome installChecked(const PackageCheck& check, const TemporaryFolder& workspace,
                           InstallPrompter& prompter) const;
    // What an install of `package` that stopped with `error` tells the user.
    static Outcome failureOf(const std::filesystem::path& package, const std::exception& error);

    // Every item of a plan, extensions first.
    static std::vector<TransactionItem> itemsOf(const InstallPlan& plan);

private:
    Outcome carryOut(const InstallPlan& plan) const;

    const WellKnownFolders& m_folders;
    PrivilegedRunner* m_runner;
};

}  // namespace plugwell
