#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/WellKnownFolders.h"

namespace plugwell {

// A user of the machine, as a management tool running as root acts for one.
struct UserAccount {
    std::string name;
    std::filesystem::path home;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;
};

// Whether this process runs with root's rights.
bool runningAsRoot();

// The user called `name`: on a sandbox root the folder Users/<name> inside it, owned by whoever
// owns that folder; on the system the user database's entry. None when there is no such user.
std::optional<UserAccount> findUserAccount(const WellKnownFolders& folders, const std::string& name);

// Every user with a folder in Users (of the root, or /Users), sorted by name; Shared and hidden
// folders are not users. A name the user database does not know is left out on the system.
std::vector<UserAccount> userAccounts(const WellKnownFolders& folders);

// The folders of `folders`, with the home folder and everything in it those of `account`.
WellKnownFolders foldersFor(const WellKnownFolders& folders, const UserAccount& account);

// Gives `path` to the account: with `whole`, also everything inside a folder. Links are given
// themselves, never followed. Throws a Failure when the system refuses.
void giveToUser(const std::filesystem::path& path, const UserAccount& account, bool whole = true);

}  // namespace plugwell
