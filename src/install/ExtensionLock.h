#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "platform/FileLock.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// What keeps two runs from changing one extension at once: a lock file per bundle id beside the
// install records of the scope (<receipts folder>/<bundle id>.lock), held while this lives.
class ExtensionLocks {
public:
    // Takes the lock of each bundle id, waiting up to `wait` for another run to finish; throws a
    // Failure (Cause::Busy) naming the extension when it does not. Where this process may not
    // write beside the shared records (an administrator's script will do the work), there is no
    // lock to take, and none is.
    ExtensionLocks(const WellKnownFolders& folders, ExtensionScope scope, std::vector<std::string> bundleIds,
                   std::chrono::milliseconds wait);

private:
    std::vector<FileLock> m_locks;
};

}  // namespace plugwell
