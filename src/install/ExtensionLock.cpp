#include "install/ExtensionLock.h"

#include <algorithm>

#include "install/InstallRecord.h"
#include "install/PathRules.h"
#include "platform/Failure.h"

namespace plugwell {

ExtensionLocks::ExtensionLocks(const WellKnownFolders& folders, ExtensionScope scope,
                               std::vector<std::string> bundleIds, std::chrono::milliseconds wait) {
    // Always taken in one order, so two runs that want two of the same never wait on each other.
    std::sort(bundleIds.begin(), bundleIds.end());
    bundleIds.erase(std::unique(bundleIds.begin(), bundleIds.end()), bundleIds.end());
    for (const std::string& id : bundleIds) {
        if (!isPlainName(id)) {
            continue;
        }
        std::optional<FileLock> lock;
        try {
            lock = FileLock::acquire(receiptsFolder(folders, scope) / (id + ".lock"), wait);
        } catch (const Failure& failure) {
            if (failure.cause() == Cause::PermissionDenied || failure.cause() == Cause::NotFound) {
                continue;
            }
            throw;
        }
        if (!lock) {
            throw Failure(Cause::Busy, "Another Plugwell run is installing or removing " + id +
                                           "; nothing was changed. Try again when it has finished.");
        }
        m_locks.push_back(std::move(*lock));
    }
}

}  // namespace plugwell
