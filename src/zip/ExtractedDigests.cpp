#include "zip/ExtractedDigests.h"

namespace plugwell::PKZip {

void ExtractedDigests::record(const FileInfo& file, const Sha256Digest& digest) {
    m_files[file.identity] = {stateOf(file), digest};
}

void ExtractedDigests::forget(const FileInfo& file) {
    m_files.erase(file.identity);
}

const Sha256Digest* ExtractedDigests::find(const FileInfo& file) const {
    if (!file.isFile()) {
        return nullptr;
    }
    const auto it = m_files.find(file.identity);
    return it != m_files.end() && it->second.state == stateOf(file) ? &it->second.digest : nullptr;
}

}  // namespace plugwell::PKZip
