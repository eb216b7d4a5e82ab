#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// Finishes or undoes what an install that was stopped half-way (its process killed, the machine
// off) left in `folder`: a backup whose item is missing is put back in the item's place; a backup
// beside its new item, a staged copy and a new-item marker are deleted. Only transactions of a
// process that no longer runs are touched. Works with this process's rights and skips what it may
// not change. Returns what it did, one sentence each, for the user to be told.
std::vector<std::string> finishInterruptedTransactions(const std::filesystem::path& folder);

}  // namespace plugwell
