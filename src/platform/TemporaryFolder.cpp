#include "platform/TemporaryFolder.h"

#include "platform/InterruptCleanup.h"
#include "platform/SystemError.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <vector>

namespace plugwell {
namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const fs::path& parent, const std::string& prefix) {
    std::string pattern = (parent / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throwSystemError("cannot create a private temporary folder", parent, errno);
    }
    m_path = pattern;
    m_interruptToken = interruptCleanup::remember(m_path);
}

namespace {

// Extracted archives may hold read-only folders; open them up (never through a link) so that
// everything below can go.
void openUp(const fs::path& folder) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::end(it);
         it.increment(error)) {
        std::error_code ignored;
        if (it->symlink_status(ignored).type() == fs::file_type::directory) {
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
}

}  // namespace

TemporaryFolder::~TemporaryFolder() {
    openUp(m_path);
    std::error_code error;
    fs::remove_all(m_path, error);
    // Forgotten only once gone: an interruption meanwhile still removes it before the process ends.
    interruptCleanup::forget(m_interruptToken);
}

void TemporaryFolder::clear() noexcept {
    openUp(m_path);
    std::vector<fs::path> children;
    std::error_code error;
    for (auto it = fs::directory_iterator(m_path, error); !error && it != fs::end(it); it.increment(error)) {
        children.push_back(it->path());
    }
    for (const fs::path& child : children) {
        fs::remove_all(child, error);
    }
}

fs::path TemporaryFolder::newFolder() {
    for (;;) {
        fs::path child = m_path / std::to_string(++m_children);
        if (::mkdir(child.c_str(), S_IRWXU) == 0) {
            return child;
        }
        if (errno != EEXIST) {
            throwSystemError("cannot create a temporary folder", child, errno);
        }
    }
}

}  // namespace plugwell
