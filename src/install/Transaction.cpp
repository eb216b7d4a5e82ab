/*
 * Carries out a set of item replacements in this process and answers questions about the disk
 * before and after a run. The constructor first settles earlier interrupted installs beside each
 * target. It then records for each item whether its target exists, which ancestors are missing,
 * whether a rename can reach it, and the names of its staged copy, backup and marker, all sharing
 * one token. runInProcess stages every item before swapping any, and rolls back on any exception.
 * verify, swappedAndVerified, leftoverBackups, diagnose and notRestored read the same per-item
 * state against the disk, and m_physical, filled by physicalOf during construction, is what enter
 * and diagnose compare against.
 */
#include "install/Transaction.h"
#include "install/PathRules.h"
#include "install/TransactionRecovery.h"
#include "platform/DetachedRemoval.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/ProcessLife.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Leaves room for ".plugwell-absent-" and the token within the 255 bytes a name may have.
constexpr std::size_t kLongestNamedItem = 200;

// "<process id>-<random>": a later command can tell an abandoned transaction from one that runs.
std::string newToken() {
    // Eight hex digits come from one random_device draw; the buffer of nine holds them and the
    // terminating null, and the process id in front is what recovery tests with processIsRunning.
    std::random_device random;
    char text[9];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
    return std::to_string(currentProcessId()) + "-" + text;
}

// The device of the path's nearest existing folder.
std::uint64_t deviceOf(fs::path path) {
    std::error_code error;
    // Walks up one component at a time until a status succeeds, so a target under folders yet to
    // be made is charged to the disk of the folder they will be made in; 0 when even the root
    // gives no status.
    for (;;) {
        if (const std::optional<FileInfo> info = statusOf(path, error)) {
            return info->identity.device;
        }
        if (!path.has_relative_path()) {
            return 0;
        }
        path = path.parent_path();
    }
}

// Whether one path is the other or lies inside it.
bool overlaps(const fs::path& a, const fs::path& b) {
    const auto inside = [](const fs::path& inner, const fs::path& outer) {
        // Compares whole components: /a/b/c is inside /a/b, but /a/bc is not, because mismatch
        // reaches the end of outer only when every component of outer starts inner.
        return std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end()).first == outer.end();
    };
    return inside(a, b) || inside(b, a);
}

}  // namespace

Transaction::Transaction(std::vector<TransactionItem> items) : m_items(std::move(items)) {
    // What an earlier install stopped half-way left beside these targets is settled first, so that
    // the disk is looked at as it should be.
    std::vector<fs::path> parents;
    // Distinct parents only, so each folder is recovered once even when several targets share it.
    for (const TransactionItem& item : m_items) {
        if (std::find(parents.begin(), parents.end(), item.target.parent_path()) == parents.end()) {
            parents.push_back(item.target.parent_path());
        }
    }
    for (const fs::path& parent : parents) {
        // Recovery runs before any target is looked at: a backup it puts back makes its target
        // exist again, and this item then counts as replacing it.
        std::vector<std::string> done = finishInterruptedTransactions(parent);
        m_recovered.insert(m_recovered.end(), done.begin(), done.end());
        if (std::vector<std::string> trash = abandonedTrash(parent); !trash.empty()) {
            m_abandonedTrash[parent] = std::move(trash);
        }
    }
    // One token for every item, so all names of this run carry a process id that a later recovery
    // can test.
    m_token = newToken();
    const std::string& token = m_token;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TransactionItem& item = m_items[i];
        State state;
        state.existed = existsHere(item.target);
        if (state.existed) {
            std::error_code ignored;
            // The identity without following a link, kept so swappedAndVerified can tell a swapped
            // target from the one found here; a failed status leaves a default identity.
            state.before = linkStatusOf(item.target, ignored).value_or(FileInfo{}).identity;
        }
        // Inserting at the front while walking up keeps the list outermost first: for /a/b/c/x
        // with only /a existing, the list is /a/b then /a/b/c.
        for (fs::path folder = item.target.parent_path(); folder.has_relative_path() && !existsHere(folder);
             folder = folder.parent_path()) {
            state.missingFolders.insert(state.missingFolders.begin(), folder);
        }
        std::error_code error;
        const std::optional<FileInfo> source =
            item.source.empty() ? std::nullopt : linkStatusOf(item.source, error);
        // A rename is chosen only when the source has a status and lies on the device of the
        // target folder's nearest existing ancestor; a source without a status is copied.
        state.rename = source && source->identity.device == deviceOf(item.target.parent_path());
        // Names beside the target, hidden, unique to this install and item, and naming the item
        // so that an interrupted transaction can be finished later (a name too long for that
        // takes the item's number instead).
        const std::string name = item.target.filename().string();
        // A 300-byte name on the third item gives "<token>-3"; recovery reads digits-only item
        // parts as numbers and keeps those backups rather than restoring them.
        const std::string stem =
            token + "-" + (name.size() <= kLongestNamedItem ? name : std::to_string(i + 1));
        const fs::path parent = item.target.parent_path();
        state.staged = parent / (".plugwell-new-" + stem);
        state.backup = parent / (".plugwell-old-" + stem);
        state.absent = parent / (".plugwell-absent-" + stem);
        if (!item.source.empty()) {
            state.print = SourcePrint::of(item.source);
        }
        // Called for its side effect: it records the parent, and each missing ancestor up to one
        // that exists, in m_physical, which enter() later reads with at().
        physicalOf(parent);
        if (!state.missingFolders.empty()) {
            std::error_code ignored;
            // Every missing folder of a target takes the owner of the existing folder that holds
            // the outermost of them; an owner of 0 is not recorded, so no ownership change is
            // planned.
            const std::optional<FileInfo> holder =
                statusOf(state.missingFolders.front().parent_path(), ignored);
            for (const fs::path& folder : state.missingFolders) {
                if (holder && holder->owner != 0) {
                    m_ownerOfMade[folder] = holder->owner;
                }
            }
        }
        m_states.push_back(std::move(state));
    }
    // A source that several items read (one file for several hosts) is copied each time: a rename
    // would take it away from the others.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        for (std::size_t j = 0; j < m_items.size(); ++j) {
            // Overlap, not only equality, so a source that lies inside another item's source also
            // loses its rename.
            if (i != j && !m_items[j].source.empty() && overlaps(m_items[i].source, m_items[j].source)) {
                m_states[i].rename = false;
            }
        }
    }
}

fs::path Transaction::physicalOf(const fs::path& folder) {
    // Memoized: a folder keeps the physical path first recorded for it, so later calls do not see
    // changes on disk.
    if (const auto known = m_physical.find(folder); known != m_physical.end()) {
        return known->second;
    }
    fs::path physical;
    std::error_code error;
    if (existsHere(folder)) {
        // A folder that cannot be resolved now is entered by its path as given, which the check
        // then accepts only when nothing on the way is a link.
        physical = physicalPathOf(folder, error).value_or(folder.lexically_normal());
    } else if (folder.has_relative_path()) {
        // A missing folder has no physical path yet, so it is its parent's physical path plus its
        // own name; the recursion records every ancestor on the way.
        physical = physicalOf(folder.parent_path()) / folder.filename();
    } else {
        physical = folder;
    }
    m_physical[folder] = physical;
    return physical;
}

Command Transaction::enter(const fs::path& folder) const {
    // at() throws std::out_of_range for a folder physicalOf never recorded, so only a target's
    // parent and its ancestors up to the first existing one can be entered.
    return Command::enterFolder(folder.string(), m_physical.at(folder).string());
}

std::vector<fs::path> Transaction::missingFolders() const {
    std::vector<fs::path> folders;
    for (const State& state : m_states) {
        for (const fs::path& folder : state.missingFolders) {
            if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
                folders.push_back(folder);
            }
        }
    }
    // Innermost first, so each is empty when its turn comes.
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        // Ordered by component count, so /a/b/c (four components) comes before /a/b (three);
        // folders of equal depth have no fixed order.
        return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
    });
    return folders;
}

std::string Transaction::roomProblem() const {
    // Copies grouped by the disk that receives them.
    std::vector<std::pair<dev_t, std::uintmax_t>> needs;
    std::vector<fs::path> where;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        // Renames use no new room, so only copied items are counted.
        if (m_states[i].rename) {
            continue;
        }
        const dev_t device = deviceOf(m_items[i].target.parent_path());
        auto need =
            std::find_if(needs.begin(), needs.end(), [&](const auto& n) { return n.first == device; });
        if (need == needs.end()) {
            needs.emplace_back(device, 0);
            where.push_back(m_items[i].target.parent_path());
            need = needs.end() - 1;
        }
        // Adds what the copied source held when the transaction was made, as its SourcePrint
        // recorded it.
        need->second += m_states[i].print.totalSize();
    }
    for (std::size_t i = 0; i < needs.size(); ++i) {
        fs::path folder = where[i];
        // space() needs an existing path, so a folder yet to be made is measured at its nearest
        // existing ancestor.
        while (!existsHere(folder) && folder.has_relative_path()) {
            folder = folder.parent_path();
        }
        std::error_code error;
        const fs::space_info space = fs::space(folder, error);
        // A failing space() reports no problem. Free room is rounded down and the need up, so a
        // 1.5 MiB need shows as 2 MiB.
        if (!error && space.available < needs[i].second) {
            constexpr std::uintmax_t kMiB = std::uintmax_t{1024} * 1024;
            return "the disk of " + quoted(folder) + " has " + std::to_string(space.available / kMiB) +
                   " MiB free and the package needs " + std::to_string((needs[i].second + kMiB - 1) / kMiB) +
                   " MiB";
        }
    }
    return {};
}

void Transaction::runInProcess() {
    try {
        // Every item is staged before any target is touched, so a copy that fails or comes out
        // incomplete leaves all targets as they were.
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const TransactionItem& item = m_items[i];
            const State& state = m_states[i];
            if (item.source.empty()) {
                continue;
            }
            // Makes the missing folders that rollBackInProcess removes again, innermost first,
            // when they are empty.
            fs::create_directories(item.target.parent_path());
            if (state.rename) {
                fs::rename(item.source, state.staged);
            } else {
                fs::copy(item.source, state.staged,
                         fs::copy_options::recursive | fs::copy_options::copy_symlinks);
                // The copy is checked against the print taken in the constructor before anything
                // is replaced; a mismatch throws and so rolls back.
                if (const std::string problem = state.print.check(state.staged, item.source);
                    !problem.empty()) {
                    throw Failure(Cause::FileSystem, "The copy of \"" + item.source.filename().string() +
                                                         "\" is incomplete: " + problem + ".");
                }
            }
        }
        // Second phase: each target goes aside or gets a marker, then the staged item takes its
        // place; an existing item with an empty source is only moved into its backup, which takes
        // it away.
        for (std::size_t i = 0; i < m_items.size(); ++i) {
            const TransactionItem& item = m_items[i];
            const State& state = m_states[i];
            if (state.existed) {
                fs::rename(item.target, state.backup);
            } else if (item.source.empty()) {
                continue;
            } else {
                // A target absent at construction but present now is reported rather than renamed
                // over.
                if (existsHere(item.target)) {
                    throw Failure(Cause::FileSystem, quoted(item.target) + " appeared while installing.");
                }
                // The marker is made just before the rename, so rollback deletes a target only
                // when this run placed it there.
                fs::create_directory(state.absent);
            }
            if (!item.source.empty()) {
                fs::rename(state.staged, item.target);
            }
        }
    } catch (const std::exception&) {
        // Any exception, including the incomplete-copy Failure, undoes what was done and is
        // rethrown unchanged.
        rollBackInProcess();
        throw;
    }
    for (const State& state : m_states) {
        std::error_code ignored;
        // Markers always go; backups stay when deleteInBackground was called, for
        // discardInBackground once the result is verified.
        if (!state.existed || !m_background) {
            fs::remove_all(state.existed ? state.backup : state.absent, ignored);
        }
    }
}

void Transaction::discardInBackground(const std::vector<fs::path>& alongWith) noexcept try {
    // One trash folder in each folder that holds a backup; what lies elsewhere is not touched.
    std::map<fs::path, std::vector<fs::path>> discarded;
    // Only backups still present are gathered, keyed by the target's folder, so each trash folder
    // is made beside what it receives and moving in is a rename.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_states[i].existed && existsHere(m_states[i].backup)) {
            discarded[m_items[i].target.parent_path()].push_back(m_states[i].backup);
        }
    }
    for (auto& [folder, paths] : discarded) {
        // Extras are taken only into folders that hold a backup; one whose parent holds none stays
        // where it is.
        for (const fs::path& extra : alongWith) {
            if (extra.parent_path() == folder && existsHere(extra)) {
                paths.push_back(extra);
            }
        }
        const std::string trash = trashFolderName(m_token);
        std::error_code error;
        if (!makeFolder(folder / trash, error)) {
            continue;  // the backups stay, and are told as left over
        }
        for (const fs::path& path : paths) {
            // Each move's error is overwritten by the next; an item that could not move stays put
            // and still shows in leftoverBackups.
            fs::rename(path, folder / trash / path.filename(), error);
        }
        // Not started, or cut short: the next run that looks at this folder starts it again.
        removeDetached(folder, {trash});
    }
} catch (const std::exception&) {
    // Out of memory: whatever was not moved is told as left over, the rest swept later.
}

void Transaction::rollBackInProcess() noexcept {
    // Reverse order undoes the last item first.
    for (std::size_t i = m_items.size(); i-- > 0;) {
        const TransactionItem& item = m_items[i];
        const State& state = m_states[i];
        std::error_code error;
        if (state.existed) {
            // Only a backup that exists shows the target was moved aside; whatever stands at the
            // target now is removed so the rename can take its place.
            if (existsHere(state.backup)) {
                fs::remove_all(item.target, error);
                fs::rename(state.backup, item.target, error);
            }
        } else if (fs::is_directory(fs::symlink_status(state.absent, error))) {
            fs::remove_all(item.target, error);
            fs::remove(state.absent, error);
        }
        fs::remove_all(state.staged, error);
    }
    // missingFolders is innermost first, so each inner folder is gone before its parent is tried.
    for (const fs::path& folder : missingFolders()) {
        std::error_code error;
        fs::remove(folder, error);  // only when empty
    }
}

std::vector<std::string> Transaction::verify() const {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].source.empty()) {
            // An item with an empty source passes only when its target is gone.
            if (existsHere(m_items[i].target)) {
                problems.push_back(quoted(m_items[i].target) + " is still there");
            }
            continue;
        }
        // Compares the placed item with the print of its source taken at construction.
        if (std::string problem = m_states[i].print.check(m_items[i].target, m_items[i].source);
            !problem.empty()) {
            problems.push_back(std::move(problem));
        }
    }
    return problems;
}

bool Transaction::swappedAndVerified() const {
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        std::error_code error;
        // Link status, so a target that is a dangling link still counts as present.
        const std::optional<FileInfo> now = linkStatusOf(m_items[i].target, error);
        if (m_items[i].source.empty()) {
            if (now) {
                return false;
            }
            continue;
        }
        // Fails when the target is missing, is still the identity recorded before, or its staged
        // copy was never moved in; only then is content compared.
        if (!now || (m_states[i].existed && now->identity == m_states[i].before) ||
            existsHere(m_states[i].staged)) {
            return false;
        }
    }
    return verify().empty();
}

std::vector<fs::path> Transaction::leftoverBackups() const {
    std::vector<fs::path> left;
    for (const State& state : m_states) {
        // Only items that existed have backups; markers are not listed.
        if (state.existed && existsHere(state.backup)) {
            left.push_back(state.backup);
        }
    }
    return left;
}

std::string Transaction::diagnose() const {
    // A folder entered on the way that leads elsewhere now, or one of the folders that hold it.
    for (const auto& [entered, physical] : m_physical) {
        fs::path folder = entered;
        fs::path expected = physical;
        for (; folder.has_relative_path(); folder = folder.parent_path(), expected = expected.parent_path()) {
            std::error_code error;
            if (const std::optional<fs::path> now = physicalPathOf(folder, error)) {
                if (*now != expected) {
                    return quoted(folder) + " was changed while installing: it now leads to " + quoted(*now) +
                           ", so nothing was written there";
                }
                // Only the nearest resolvable ancestor is compared: its physical path already
                // reflects any change above it.
                break;
            }
        }
    }
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TransactionItem& item = m_items[i];
        // Only targets absent at construction can have appeared.
        if (!m_states[i].existed && existsHere(item.target)) {
            return quoted(item.target) + " appeared while installing";
        }
        for (fs::path folder = item.target.parent_path(); folder.has_relative_path();
             folder = folder.parent_path()) {
            std::error_code error;
            // status follows links, so a link to a file on the way also reads as not a folder.
            const fs::file_status status = fs::status(folder, error);
            if (fs::exists(status) && !fs::is_directory(status)) {
                return quoted(item.target) + " cannot be placed: " + quoted(folder) + " is not a folder";
            }
        }
    }
    return {};
}

std::vector<std::string> Transaction::notRestored() const {
    std::vector<std::string> problems;
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const TransactionItem& item = m_items[i];
        const State& state = m_states[i];
        // A target that existed and is now missing was not put back; each name of this run still
        // on disk is listed too.
        if (state.existed && !existsHere(item.target)) {
            problems.push_back(quoted(item.target) + " is missing");
        }
        for (const fs::path& left : {state.backup, state.staged, state.absent}) {
            if (existsHere(left)) {
                problems.push_back(quoted(left) + " is left over");
            }
        }
    }
    return problems;
}

}  // namespace plugwell
