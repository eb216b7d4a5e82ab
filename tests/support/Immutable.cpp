#include "Immutable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace plugwell::test {
namespace fs = std::filesystem;

bool Immutable::set(const fs::path& item, bool on) {
    const int fd = ::open(item.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

Immutable::~Immutable() {
    // Everything below the folder, so that a locked item that was moved aside is found too.
    std::error_code error;
    set(m_within, false);
    for (auto it = fs::recursive_directory_iterator(m_within, error); !error && it != fs::end(it);
         it.increment(error)) {
        if (!it->is_symlink()) {
            set(it->path(), false);
        }
    }
}

}  // namespace plugwell::test
