#include "zip/ExtractedDigests.h"

namespace plugwell::PKZip {

ExtractedDigests::State ExtractedDigests::stateOf(const struct stat& file) {
#ifdef __APPLE__
    const struct timespec& modified = file.st_mtimespec;
    const struct timespec& changed = file.st_ctimespec;
#else
    const struct timespec& modified = file.st_mtim;
    const struct timespec& changed = file.st_ctim;
#endif
    return {file.st_size, modified.tv_sec, modified.tv_nsec, changed.tv_sec, changed.tv_nsec};
}

void ExtractedDigests::record(const struct stat& file, const Sha256Digest& digest) {
    m_files[{file.st_dev, file.st_ino}] = {stateOf(file), digest};
}

void ExtractedDigests::forget(const struct stat& file) {
    m_files.erase({file.st_dev, file.st_ino});
}

const Sha256Digest* ExtractedDigests::find(const struct stat& file) const {
    if (!S_ISREG(file.st_mode)) {
        return nullptr;
    }
    const auto it = m_files.find({file.st_dev, file.st_ino});
    return it != m_files.end() && it->second.state == stateOf(file) ? &it->second.digest : nullptr;
}

}  // namespace plugwell::PKZip
