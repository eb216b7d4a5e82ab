#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace plugwell {

// Finishes or undoes what an install that was stopped half-way (its process killed, the machine
// off) left in `folder`: a backup whose item is missing is put back in the item's place; a backup
// beside its new item, a staged copy and a new-item marker are deleted. Only transactions of a
// process that no longer runs are touched. Works with this process's rights and skips what it may
// not change. Returns what it did, one sentence each, for the user to be told.
// Also hands the trash folders that ended processes left in `folder` to a deletion of their own
// (platform/DetachedRemoval.h), which this does not wait for; they are never restored from.
std::vector<std::string> finishInterruptedTransactions(const std::filesystem::path& folder);

// The one trash folder a transaction moves what is only left to delete into, once it has
// committed: ".plugwell-old-trash-<process>-<random>", beside what it holds (so that moving in is a
// rename), deleted by a process of its own. Discovery skips it like every name of a transaction.
std::string trashFolderName(std::string_view token);
bool isTrashFolderName(std::string_view name);
// The trash folders in `folder` whose process has ended, as plain names: real folders only, never
// a link that bears such a name.
std::vector<std::string> abandonedTrash(const std::filesystem::path& folder);

}  // namespace plugwell
