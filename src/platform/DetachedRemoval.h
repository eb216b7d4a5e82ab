#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// Deletes the entries `names` (plain names, each directly inside `folder`) with `/bin/rm -rf` in a
// process of its own that this one does not wait for: started by a double fork in a session of
// its own, with no shell, its standard streams on /dev/null and every other descriptor closed, so
// that it keeps open no pipe of this process's caller or runner and outlives them all. It works
// in the folder opened here, by `./name`, so a path looked up again later cannot lead it elsewhere;
// rm never follows a link. Returns false when it could not be started (nothing is deleted then);
// whether the deletion succeeds is not known here.
bool removeDetached(const std::filesystem::path& folder, const std::vector<std::string>& names);

}  // namespace plugwell
