#include "Unprivileged.h"

#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <stdexcept>

namespace plugwell::test {
namespace fs = std::filesystem;

std::optional<Account> nobody() {
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    const passwd* entry = ::getpwnam("nobody");
    if (entry == nullptr || entry->pw_uid == 0) {
        return std::nullopt;
    }
    return Account{entry->pw_uid, entry->pw_gid};
}

void giveTree(const fs::path& tree, const Account& account, const fs::path& within) {
    const auto give = [&](const fs::path& path) {
        if (::lchown(path.c_str(), account.uid, account.gid) != 0) {
            throw std::runtime_error("cannot hand " + path.string() + " to the test account");
        }
    };
    give(tree);
    if (fs::is_directory(fs::symlink_status(tree))) {
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(tree)) {
            give(entry.path());
        }
    }
    const fs::path boundary = within.lexically_normal();
    for (fs::path ancestor = tree.parent_path(); ancestor.has_relative_path();
         ancestor = ancestor.parent_path()) {
        fs::permissions(ancestor, fs::perms::others_exec, fs::perm_options::add);
        if (ancestor.lexically_normal() == boundary) {
            return;
        }
    }
    throw std::runtime_error(tree.string() + " does not lie inside " + within.string());
}

ChildRun runAs(const Account& account, const std::function<std::string()>& body,
               const std::function<void()>& serve) {
    std::array<int, 2> answer{};
    if (::pipe(answer.data()) != 0) {
        throw std::runtime_error("pipe");
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        throw std::runtime_error("fork");
    }
    if (pid == 0) {
        ::close(answer[0]);
        int status = 0;
        try {
            if (::setgroups(0, nullptr) != 0 || ::setgid(account.gid) != 0 || ::setuid(account.uid) != 0) {
                ::_exit(125);
            }
            const std::string text = body();
            for (std::size_t written = 0; written < text.size();) {
                const ssize_t count = ::write(answer[1], text.data() + written, text.size() - written);
                if (count <= 0) {
                    ::_exit(124);
                }
                written += static_cast<std::size_t>(count);
            }
        } catch (...) {
            status = 123;
        }
        ::_exit(status);
    }
    ::close(answer[1]);
    if (serve) {
        serve();
    }
    ChildRun run;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = ::read(answer[0], buffer.data(), buffer.size());
        if (count > 0) {
            run.text.append(buffer.data(), static_cast<std::size_t>(count));
        } else if (count == 0 || errno != EINTR) {
            break;
        }
    }
    ::close(answer[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

}  // namespace plugwell::test
