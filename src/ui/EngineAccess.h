#pragma once

#include <functional>
#include <memory>

#include "install/Engine.h"

namespace plugwell {

// The main window's engine, looked up on each use: a test may put another one in its place while
// the window is open. Background work holds on to the engine it started with until it ends.
using EngineAccess = std::function<std::shared_ptr<const Engine>()>;

}  // namespace plugwell
