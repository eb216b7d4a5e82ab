#include "install/AdobeExtensionManager.h"

namespace plugwell {

AdobeExtensionManager::AdobeExtensionManager(WellKnownFolders folders, PrivilegedRunner* runner)
    : m_folders(std::move(folders)), m_runner(runner) {}

}  // namespace plugwell
