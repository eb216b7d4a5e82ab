#include "platform/FileOwner.h"

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace plugwell {

std::string owningGroupName(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        return {};
    }
    long suggested = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    group entry{};
    group* found = nullptr;
    int error = 0;
    // Groups with many members need a larger buffer than the suggested size.
    while ((error = ::getgrgid_r(info.st_gid, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1U << 20)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr || found->gr_name == nullptr) {
        return {};
    }
    return found->gr_name;
}

const char* chownProgram() {
#if defined(__APPLE__)
    return "/usr/sbin/chown";
#else
    return "/bin/chown";  // Debian has no /usr/sbin/chown
#endif
}

}  // namespace plugwell
