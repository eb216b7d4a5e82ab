#pragma once

#include <filesystem>

namespace plugwell {

// The folder that holds the running program; helpers installed beside it are found from here.
std::filesystem::path executableDirectory();

}  // namespace plugwell
