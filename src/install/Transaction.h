#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "install/Verification.h"
#include "platform/CommandScript.h"

namespace plugwell {

// One item an install puts in place: a file or folder of the workspace and its final path. An
// empty source takes the target away: it is backed up like a replaced item, and deleted with the
// backups only when every item is in place (a folder renamed by moving it elsewhere).
struct TransactionItem {
    std::filesystem::path source;
    std::filesystem::path target;
};

// Replaces a set of items so that nothing is lost: every new item is first staged beside its
// target (by a rename when on the same disk, else by a copy that is compared with its source),
// then each existing target is renamed aside into a backup in its own folder and the staged item
// renamed into its place; only then are the backups deleted. When any step fails, every backup is
// renamed back and whatever was staged or placed is removed. The same steps run as one command
// script (for administrator rights) or in this process (for the user's own folders).
// The script never looks a checked path up again: it enters each folder, confirms the folder is
// still the one checked (its physical path unchanged), and acts on names inside it, so a folder
// swapped for a link while the password is asked for makes the script fail instead of writing
// where the link leads.
class Transaction {
public:
    // Looks at the disk as it is now: which targets exist, which folders are missing, whether a
    // rename can reach each target, and what each source holds.
    explicit Transaction(std::vector<TransactionItem> items);

    // `{ stage && swap; } || { roll back; exit 1; }; delete backups; exit 0`
    CommandScript script() const;
    // The same steps with this process's rights; throws after rolling back.
    void runInProcess();

    // Deletes the backups without anyone waiting: once the swap has committed, they are renamed
    // into one trash folder in their own folder (TransactionRecovery.h) and deleted there by a
    // process of their own. The script does so itself; a run in this process leaves them for
    // discardInBackground(), to be called once what was placed has been verified.
    void deleteInBackground() { m_background = true; }
    // After a run in this process: the backups, and each of `alongWith` that lies beside them (a
    // workspace that is no longer needed), go into the trash, and its deletion is started.
    void discardInBackground(const std::vector<std::filesystem::path>& alongWith = {}) noexcept;

    // After a run: what does not hold what its source held, one line each (empty: verified).
    std::vector<std::string> verify() const;
    // After a run that reported a failure: whether every item was swapped in all the same (each
    // target is a new item on the disk, not the one found before) and holds what it should.
    bool swappedAndVerified() const;
    // After a successful run: backups that could not be deleted.
    std::vector<std::filesystem::path> leftoverBackups() const;
    // After a failed run: the first item that could not be put in place and why, as far as the
    // disk shows it ("" when it does not tell). A folder that no longer leads where it did is named.
    std::string diagnose() const;
    // After a failed run: what was not put back as it was, one line each (empty: as before).
    std::vector<std::string> notRestored() const;

    // Before a run: why the copies would not fit on their disks ("" when they do). Renames need no room.
    std::string roomProblem() const;

    const std::vector<TransactionItem>& items() const { return m_items; }
    // What was left by installs stopped half-way beside the targets, and was settled when this
    // was made: one sentence each.
    const std::vector<std::string>& recovered() const { return m_recovered; }

private:
    struct State {
        bool existed = false;  // the target existed when the transaction was made
        FileIdentity before;   // which item the target was then
        bool rename = false;   // source and target lie on one file system
        std::vector<std::filesystem::path> missingFolders;  // the target's missing ancestors, outermost first
        std::filesystem::path staged;
        std::filesystem::path backup;
        std::filesystem::path absent;  // made just before a new item is placed: the target was ours
        SourcePrint print;
    };

    void rollBackInProcess() noexcept;
    std::vector<std::filesystem::path> missingFolders() const;
    // The folder's physical path as it is now, or as it will be once its missing part is made.
    std::filesystem::path physicalOf(const std::filesystem::path& folder);
    Command enter(const std::filesystem::path& folder) const;

    // Every folder the script enters, by its path: where the disk showed it when this was made.
    std::map<std::filesystem::path, std::filesystem::path> m_physical;
    // The owner each missing folder is given: the owner of the existing folder it is made in
    // (a new ~/Downloads stays the user's when the script runs as root); none for root's own.
    std::map<std::filesystem::path, std::uint32_t> m_ownerOfMade;

    std::vector<TransactionItem> m_items;
    std::vector<State> m_states;
    std::vector<std::string> m_recovered;
    std::string m_token;
    bool m_background = false;
    // Trash that ended runs left, by folder: the script deletes it too, with the rights it has.
    std::map<std::filesystem::path, std::vector<std::string>> m_abandonedTrash;
};

}  // namespace plugwell
