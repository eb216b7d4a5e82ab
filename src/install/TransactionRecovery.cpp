/*
 * Recovers, on a later run, what a killed install left beside its targets, by parsing the names a
 * transaction gives its backups, staged copies, markers and trash folders. Each name carries the
 * process id of the transaction that made it, and only names whose process no longer runs are
 * acted on. finishInterruptedTransactions first hands abandoned trash to a detached removal, then
 * puts back each backup whose item is missing, clears the other leftovers, and returns sentences
 * about what it did.
 */
#include "install/TransactionRecovery.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "install/PathRules.h"
#include "platform/DetachedRemoval.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLife.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTrashPrefix = ".plugwell-old-trash-";

enum class Part { Backup, Staged, Marker };

// The process that made a trash folder of this name; none for any other name.
std::optional<std::int64_t> trashProcess(std::string_view name) {
    // rfind at position 0 tests a prefix only.
    if (name.rfind(kTrashPrefix, 0) != 0) {
        return std::nullopt;
    }
    const std::string_view rest = name.substr(kTrashPrefix.size());
    std::int64_t process = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), process);
    // Needs digits, then a dash, then at least one more character: ".plugwell-old-trash-4121-x"
    // gives 4121, while a name ending in "-4121" or "-4121-" gives none.
    if (error != std::errc() || end == rest.data() || end == rest.data() + rest.size() || *end != '-' ||
        end + 1 == rest.data() + rest.size()) {
        return std::nullopt;
    }
    return process;
}

// One name a transaction gives: ".plugwell-old-<process>-<random>-<item>".
struct Leftover {
    fs::path path;
    Part part = Part::Backup;
    std::int64_t process = 0;
    std::string item;  // the item's own name; digits alone for an item named by its number
};

std::optional<Leftover> leftoverOf(const fs::path& path) {
    const std::string name = path.filename().string();
    if (name.rfind(kTrashPrefix, 0) == 0) {
        return std::nullopt;  // never a backup: nothing is ever put back from the trash
    }
    static constexpr std::pair<std::string_view, Part> kPrefixes[] = {{".plugwell-old-", Part::Backup},
                                                                      {".plugwell-new-", Part::Staged},
                                                                      {".plugwell-absent-", Part::Marker}};
    for (const auto& [prefix, part] : kPrefixes) {
        if (name.rfind(prefix, 0) != 0) {
            continue;
        }
        // For ".plugwell-new-4121-abc-Foo Bar" the process is 4121 and the item "Foo Bar"; any
        // dash after the second stays in the item.
        const std::string_view rest = std::string_view(name).substr(prefix.size());
        const std::size_t first = rest.find('-');
        const std::size_t second = first == std::string_view::npos ? first : rest.find('-', first + 1);
        // The item part after the second dash must not be empty.
        if (second == std::string_view::npos || second + 1 >= rest.size()) {
            return std::nullopt;  // an older or foreign name: left alone
        }
        Leftover leftover{path, part, 0, std::string(rest.substr(second + 1))};
        const auto [end, error] = std::from_chars(rest.data(), rest.data() + first, leftover.process);
        if (error != std::errc() || end != rest.data() + first) {
            return std::nullopt;
        }
        return leftover;
    }
    return std::nullopt;
}

bool isNumber(const std::string& text) {
    // True for an empty string, which leftoverOf never yields as an item.
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool existsAsItself(const fs::path& path) {
    std::error_code error;
    // Link status, so a dangling link at the item's path counts as present and its backup is not
    // renamed over it.
    return linkStatusOf(path, error).has_value();
}

}  // namespace

std::string trashFolderName(std::string_view token) {
    return std::string(kTrashPrefix) + std::string(token);
}

bool isTrashFolderName(std::string_view name) {
    return trashProcess(name).has_value();
}

std::vector<std::string> abandonedTrash(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // A folder that cannot be read yields no names; an error while listing stops early.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        const std::optional<std::int64_t> process = trashProcess(name);
        std::error_code ignored;
        const std::optional<FileInfo> info =
            process ? linkStatusOf(it->path(), ignored) : std::optional<FileInfo>();
        // Link status, so a link bearing a trash name is never taken, and the trash of a process
        // that still runs is left to it.
        if (info && info->isFolder() && !processIsRunning(*process)) {
            names.push_back(name);
        }
    }
    // Sorted so the result does not depend on listing order.
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> finishInterruptedTransactions(const fs::path& folder) {
    // A deletion that was killed, or could not finish, is started again; whatever else happens here.
    removeDetached(folder, abandonedTrash(folder));
    std::vector<Leftover> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (std::optional<Leftover> leftover = leftoverOf(it->path());
            leftover && !processIsRunning(leftover->process)) {
            found.push_back(std::move(*leftover));
        }
    }
    // Backups first: an item is put back before the rest of its transaction is cleared away.
    std::sort(found.begin(), found.end(), [](const Leftover& a, const Leftover& b) {
        // Part order follows the enum, Backup before Staged before Marker; within a part, by path.
        return a.part != b.part ? a.part < b.part : a.path < b.path;
    });
    std::vector<std::string> told;
    for (const Leftover& leftover : found) {
        const fs::path item = folder / leftover.item;
        // A backup is put back only when its item is named and nothing stands at the item's path,
        // link included; a failed rename is not reported.
        if (leftover.part == Part::Backup && !isNumber(leftover.item) && !existsAsItself(item)) {
            fs::rename(leftover.path, item, error);
            if (!error) {
                told.push_back("An install that was stopped half-way had left " + quoted(item) +
                               " missing; its earlier copy was put back.");
            }
            continue;
        }
        if (leftover.part == Part::Backup && isNumber(leftover.item)) {
            continue;  // whose backup it is cannot be told: kept for the user to look at
        }
        // A backup beside an existing item, a staged copy or a marker goes to removeTree; markers
        // never produce a sentence.
        if (!removeTree(leftover.path, false)) {
            if (leftover.part == Part::Backup) {
                told.push_back("An install that was stopped half-way had put " + quoted(item) +
                               " in place; the earlier copy it kept aside was deleted.");
            } else if (leftover.part == Part::Staged) {
                told.push_back("The unfinished copy " + quoted(leftover.path) +
                               " of an install that was stopped half-way was deleted.");
            }
        }
    }
    return told;
}

}  // namespace plugwell
