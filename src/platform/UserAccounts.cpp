#include "platform/UserAccounts.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "platform/SystemError.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

std::optional<UserAccount> fromDatabase(const std::string& name) {
    long suggested = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = ::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr) {
        return std::nullopt;
    }
    return UserAccount{name, found->pw_dir != nullptr ? fs::path(found->pw_dir) : fs::path("/Users") / name,
                       found->pw_uid, found->pw_gid};
}

// A plain folder name: no separator, not "." or "..", not empty.
bool plainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

void giveOne(const fs::path& path, const UserAccount& account) {
    if (::lchown(path.c_str(), account.uid, account.gid) != 0) {
        throwSystemError("Could not give it to the user " + account.name, path, errno);
    }
}

}  // namespace

bool runningAsRoot() {
    return ::geteuid() == 0;
}

std::optional<UserAccount> findUserAccount(const WellKnownFolders& folders, const std::string& name) {
    if (!plainName(name)) {
        return std::nullopt;
    }
    if (!folders.sandboxed) {
        return fromDatabase(name);
    }
    const fs::path home = folders.sharedDocuments.parent_path() / name;
    struct stat info {};
    if (name == "Shared" || ::lstat(home.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return std::nullopt;
    }
    return UserAccount{name, home, info.st_uid, info.st_gid};
}

std::vector<UserAccount> userAccounts(const WellKnownFolders& folders) {
    std::vector<UserAccount> accounts;
    std::error_code error;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(folders.sharedDocuments.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.front() == '.' || name == "Shared") {
            continue;
        }
        if (std::optional<UserAccount> account = findUserAccount(folders, name)) {
            accounts.push_back(std::move(*account));
        }
    }
    std::sort(accounts.begin(), accounts.end(),
              [](const UserAccount& a, const UserAccount& b) { return a.name < b.name; });
    return accounts;
}

WellKnownFolders foldersFor(const WellKnownFolders& folders, const UserAccount& account) {
    WellKnownFolders f = folders;
    f.home = account.home;
    f.userLibrary = account.home / "Library";
    f.userAppData = f.userLibrary / "Application Support";
    f.documents = account.home / "Documents";
    f.desktop = account.home / "Desktop";
    f.user = account.name;
    return f;
}

void giveToUser(const fs::path& path, const UserAccount& account, bool whole) {
    giveOne(path, account);
    struct stat info {};
    if (!whole || ::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return;
    }
    std::error_code error;
    fs::recursive_directory_iterator walk(path, fs::directory_options::none, error);
    for (; !error && walk != fs::recursive_directory_iterator(); walk.increment(error)) {
        giveOne(walk->path(), account);
    }
    if (error) {
        throwSystemError("Could not give it to the user " + account.name, path, error);
    }
}

}  // namespace plugwell
