#pragma once

#include <chrono>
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

// Installs checked packages: enforces the check's verdict, asks for the descriptors' approval, then
// carries the plan out as one transaction and checks what it left behind.
class PackageInstaller {
public:
    // `runner` (may be null) runs the script of a system-scope install. With `folders`, every
    // install also writes the install record of each extension it installs, in the same
    // transaction (install/InstallRecord.h).
    // `hostFolders` are the installed hosts' folders, where the records may name items too.
    explicit PackageInstaller(PrivilegedRunner* runner, const WellKnownFolders* folders = nullptr,
                              std::vector<std::filesystem::path> hostFolders = {})
        : m_runner(runner), m_folders(folders), m_hostFolders(std::move(hostFolders)) {}

    // With folders, the extensions installed are locked (install/ExtensionLock.h) from when
    // everything has been asked until the install is done, waiting this long for another run.
    void setLockWait(std::chrono::milliseconds wait) { m_lockWait = wait; }

    // Installs what a check judged, from the workspace the check unpacked it in (which must still
    // hold it); nothing is read from the package again. The verdict is enforced here: a cancelled
    // check is Cancelled and a refused one Failed with the refusal's cause, with nothing asked or
    // run; a verdict of ask puts the check's reasons to the prompter once (confirmRisks), and a no
    // is Declined. Then each descriptor's information and license are asked once, and the plan is
    // carried out as one transaction and verified. Every failure comes back as an Outcome.
    // A check that found every extension installed and intact (change None) changes nothing and
    // says so, asking nothing, unless `reinstall` forces the install.
    Outcome installChecked(const PackageCheck& check, const TemporaryFolder& workspace,
                           InstallPrompter& prompter, bool reinstall = false) const;
    // What an install of `package` that stopped with `error` tells the user.
    static Outcome failureOf(const std::filesystem::path& package, const std::exception& error);

    // Every item of a plan, extensions first.
    static std::vector<TransactionItem> itemsOf(const InstallPlan& plan);

private:
    Outcome installPlan(const InstallPlan& plan, const TemporaryFolder& workspace,
                        InstallPrompter& prompter) const;
    Outcome carryOut(const InstallPlan& plan, const std::vector<TransactionItem>& records,
                     const TemporaryFolder& workspace) const;
    // The install record of each extension, written into the workspace, as items to put in place.
    std::vector<TransactionItem> recordItems(const InstallPlan& plan, const TemporaryFolder& workspace) const;

    PrivilegedRunner* m_runner;
    const WellKnownFolders* m_folders;
    std::vector<std::filesystem::path> m_hostFolders;
    std::chrono::milliseconds m_lockWait{0};
};

}  // namespace plugwell
