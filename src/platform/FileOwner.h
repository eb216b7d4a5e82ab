#pragma once

#include <filesystem>
#include <string>

namespace plugwell {

// The name of the group that owns the file or folder, read from the file system;
// empty when it cannot be read or the group has no name.
std::string owningGroupName(const std::filesystem::path& path);

// The system's chown program, for command scripts that give a folder to a group.
const char* chownProgram();

}  // namespace plugwell
