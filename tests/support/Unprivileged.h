#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace plugwell::test {

// The unprivileged account that permission tests drop to. Root may delete anything, so cases
// about files the user may not delete run in a child process as this account.
struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// "nobody", when this process runs as root and the account exists; otherwise the case cannot be set up.
std::optional<Account> nobody();

// Gives the tree (never following links) to the account and lets it reach the tree by adding
// search permission for others to the ancestors up to `within` (a sandbox root); folders above
// it are never changed.
void giveTree(const std::filesystem::path& tree, const Account& account, const std::filesystem::path& within);

// What a child run returned: its exit status (0 unless the body threw or the child died) and the
// text the body returned.
struct ChildRun {
    int status = 0;
    std::string text;
};

// Runs `body` in a forked child that has dropped to `account`. `serve`, when set, runs in this
// process meanwhile, before the child's answer is read (for example to run scripts it asks for).
ChildRun runAs(const Account& account, const std::function<std::string()>& body,
               const std::function<void()>& serve = {});

}  // namespace plugwell::test
