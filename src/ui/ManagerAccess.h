#pragma once

#include <functional>

#include "install/AdobeExtensionManager.h"

namespace plugwell {

// The main window's manager, looked up on each use: a test may put another one in its place while
// the window is open.
using ManagerAccess = std::function<AdobeExtensionManager&()>;

}  // namespace plugwell
