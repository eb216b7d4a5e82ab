/*
 * Turns a checked package into an installed one. installChecked enforces the check's verdict and
 * handles the already-intact case. installPlan confirms that every source still lies in the
 * check's workspace, asks for descriptor approvals and takes the extension locks. carryOut then
 * runs one Transaction over the plan's items plus the install records that recordItems writes into
 * the workspace. User-scope installs run that transaction in this process, and other scopes hand
 * its script to the privileged runner. Any std::exception from installPlan onward is caught there
 * and turned by failureOf into an Outcome.
 */
#include "install/PackageInstaller.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/Compatibility.h"
#include "install/ExtensionLock.h"
#include "install/InstallRecord.h"
#include "install/PathRules.h"
#include "platform/File.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Shared by both places where the user says no, so a decline reads the same whether risks or a
// descriptor were refused.
constexpr const char* kDeclined = "The installation was declined; nothing was installed.";

// "Tone Curves 1.2.0 (upgrade from 1.1.0)"
std::string describe(const PlannedExtension& extension) {
    // A change of None is named as a reinstall; the "from" part appears only when an installed
    // version is known and the change is none of None, Reinstall or Repair.
    const VersionChange change = extension.change();
    std::string text =
        extension.displayName() + " " + extension.manifest.version + " (" +
        std::string(versionChangeName(change == VersionChange::None ? VersionChange::Reinstall : change));
    if (extension.installed && change != VersionChange::Reinstall && change != VersionChange::Repair &&
        change != VersionChange::None) {
        text += " from " + extension.installed->version;
    }
    return text + ")";
}

// Joins with "; " and no leading separator: {"a", "b"} gives "a; b", and an empty list gives an
// empty string.
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// A plan that puts nothing anywhere installs nothing; its warnings say why.
Outcome nothingToInstall(const InstallPlan& plan) {
    // Each warning becomes its own sentence, and the final period is added only when the message
    // does not already end in one: with no warnings, "... so nothing was changed" becomes "... so
    // nothing was changed.".
    std::string message =
        plan.package.filename().string() + " installs nothing on this machine, so nothing was changed";
    for (const Warning& warning : plan.warnings) {
        message += ". " + warning.message;
    }
    return Outcome::failed(Cause::NothingToInstall, message + (message.back() == '.' ? "" : "."));
}

}  // namespace

// The order matters to carryOut, which counts these first items as the installed targets:
// extension folders come first, then the plan's other placements, each moving a workspace source
// to its destination.
std::vector<TransactionItem> PackageInstaller::itemsOf(const InstallPlan& plan) {
    std::vector<TransactionItem> items;
    for (const PlannedExtension& extension : plan.extensions) {
        items.push_back({extension.source, extension.target});
    }
    for (const Placement& placement : plan.placements) {
        items.push_back({placement.source, placement.destination});
    }
    return items;
}

Outcome PackageInstaller::installPlan(const InstallPlan& plan, const TemporaryFolder& workspace,
                                      InstallPrompter& prompter) const {
    const std::string name = plan.package.filename().string();
    try {
        // Only what the plan extracted is ever put in place: a source outside the workspace, or
        // gone from it, means the plan is not the one this workspace holds.
        std::vector<fs::path> sources;
        // Every transaction item's source is checked, and so is every approval's descriptor.
        for (const TransactionItem& item : itemsOf(plan)) {
            sources.push_back(item.source);
        }
        for (const DescriptorApproval& approval : plan.approvals) {
            sources.push_back(approval.descriptor);
        }
        for (const fs::path& source : sources) {
            // With workspace /tmp/w, /tmp/w/ext/a gives "ext/a" and passes, while /tmp/other gives
            // "../other" and fails; paths that differ in root or absoluteness give an empty result
            // and fail too.
            const fs::path inside =
                source.lexically_normal().lexically_relative(workspace.path().lexically_normal());
            std::error_code error;
            // symlink_status looks at a link itself, so a link from the plan counts as present
            // even if it dangles; a status that cannot be read counts as gone.
            if (inside.empty() || *inside.begin() == ".." || !fs::exists(fs::symlink_status(source, error))) {
                return Outcome::failed(Cause::NotFound, name +
                                                            " is no longer unpacked where it was checked, "
                                                            "so nothing was installed; check it again.");
            }
        }
        // The workspace check comes first, so a stale workspace is reported as such even for an
        // empty plan.
        if (plan.extensions.empty() && plan.placements.empty()) {
            return nothingToInstall(plan);
        }
        for (const DescriptorApproval& approval : plan.approvals) {
            // The prompter gets a copy, so nothing it does to the details reaches the plan; one
            // refusal stops the whole install before anything is locked or moved.
            ExtensionDetails details = approval.details;
            if (!prompter.approve(details)) {
                return Outcome::failed(Cause::Declined, kDeclined);
            }
        }
        // Another run on the same extensions is waited for now, once nothing is left to ask.
        std::optional<ExtensionLocks> locks;
        // The locks live in this scope, so they are held through carryOut and released on return
        // or throw; without folders nothing is locked.
        if (m_folders != nullptr) {
            std::vector<std::string> ids;
            for (const PlannedExtension& extension : plan.extensions) {
                ids.push_back(extension.manifest.bundleId);
            }
            locks.emplace(*m_folders, plan.scope, ids, m_lockWait);
        }
        // Records are written into the workspace before the transaction is built, so they are
        // moved with the rest of the items.
        return carryOut(plan, recordItems(plan, workspace), workspace);
    } catch (const std::exception& error) {
        // A std::exception from the checks, prompts, locking, record writing or transaction
        // becomes an Outcome here, worded by failureOf.
        return failureOf(plan.package, error);
    }
}

Outcome PackageInstaller::installChecked(const PackageCheck& check, const TemporaryFolder& workspace,
                                         InstallPrompter& prompter, bool reinstall) const {
    // Cancelled is checked before refused, and neither case asks the prompter anything.
    if (check.cancelled) {
        return Outcome::failed(Cause::Cancelled, "The installation was cancelled; nothing was installed.");
    }
    if (check.verdict == Verdict::Refuse) {
        // What the package is or says stopped the plan: told in the plan's own words.
        if (check.refusal && check.refusal->cause() == Cause::NoSpace) {
            return failureOf(check.package, *check.refusal);
        }
        if (check.refusal) {
            return Outcome::from(*check.refusal);
        }
        // A refused plan with no items is explained as installing nothing, not as a refusal.
        if (check.plan.extensions.empty() && check.plan.placements.empty()) {
            return nothingToInstall(check.plan);
        }
        // Two reasons "A" and "B" give "pkg was refused, so nothing was installed. A. B", with the
        // final period added only if B lacks one.
        std::string message = check.package.filename().string() + " was refused, so nothing was installed";
        for (const std::string& reason : check.reasons()) {
            message += ". " + reason;
        }
        return Outcome::failed(Cause::Refused, message + (message.back() == '.' ? "" : "."));
    }
    // Intact needs at least one extension: a plan of placements alone is never intact, and one
    // extension with any other change makes the whole plan not intact.
    const bool intact =
        !check.plan.extensions.empty() &&
        std::all_of(check.plan.extensions.begin(), check.plan.extensions.end(),
                    [](const PlannedExtension& e) { return e.change() == VersionChange::None; });
    if (intact && !reinstall) {
        // Nothing to do is said, never asked: a fleet tool runs the same install again and again.
        std::string names;
        // One extension gives "A 1.0 is already installed...", two give "A 1.0, B 2.0 are already
        // installed...".
        for (const PlannedExtension& extension : check.plan.extensions) {
            names += (names.empty() ? "" : ", ") + extension.displayName() + " " + extension.manifest.version;
        }
        Outcome outcome = Outcome::success(names + (check.plan.extensions.size() == 1 ? " is" : " are") +
                                           " already installed and intact; nothing changed.");
        outcome.change = VersionChange::None;
        return outcome;
    }
    // The risks are confirmed before a forced reinstall too; an intact plan without reinstall has
    // already returned and is never asked.
    if (check.verdict == Verdict::Ask && !prompter.confirmRisks(check.reasons())) {
        return Outcome::failed(Cause::Declined, kDeclined);
    }
    if (!intact) {
        return installPlan(check.plan, workspace, prompter);
    }
    // Forced: the copies are replaced as a reinstall.
    InstallPlan forced = check.plan;
    for (PlannedExtension& extension : forced.extensions) {
        extension.judged = VersionChange::Reinstall;
    }
    return installPlan(forced, workspace, prompter);
}

std::vector<TransactionItem> PackageInstaller::recordItems(const InstallPlan& plan,
                                                           const TemporaryFolder& workspace) const {
    // Without well-known folders there is nowhere to put records, so no record items are added and
    // the install goes on without them.
    std::vector<TransactionItem> items;
    if (m_folders == nullptr) {
        return items;
    }
    std::vector<RecordedItem> placed;
    // Placements are recorded once and shared by every extension's record, with the flag false
    // marking them as not the extension itself.
    for (const Placement& placement : plan.placements) {
        placed.push_back(recordItem(placement.source, placement.destination, false, plan.digests.get()));
    }
    // Records are staged in the workspace so the transaction moves them along with the extension;
    // all records of one install share one time.
    const fs::path folder = workspace.path() / ".records";
    fs::create_directories(folder);
    const std::string time = recordTimeNow();
    for (const PlannedExtension& extension : plan.extensions) {
        // A bundle id that cannot name a file has no record; the install itself does not need one.
        if (!isPlainName(extension.manifest.bundleId)) {
            continue;
        }
        InstallRecord record{plan.package.filename().string(),
                             plan.packageSha256,
                             extension.manifest.bundleId,
                             extension.manifest.version,
                             plan.scope,
                             time,
                             {}};
        record.items.push_back(recordItem(extension.source, extension.target, true, plan.digests.get()));
        // A folder an earlier install placed, which this one merges into, stays one item: as it
        // was recorded, with what this install puts in it. What else it holds now is not ours.
        // Read only where there is something to merge: a large record costs its parse.
        const RecordRead earlier =
            placed.empty() ? RecordRead{}
                           : readRecord(*m_folders, plan.scope, extension.manifest.bundleId, m_hostFolders);
        // Each placement either joins a folder item already merged here, takes over an earlier
        // record's folder item that contains it, or is added as itself. Example: an earlier record
        // holds folder /H/Presets, and this install places /H/Presets/A and /H/Presets/B. A finds
        // no merged holder, so it takes the old /H/Presets item with A's entries replaced. B then
        // finds that merged item holding its path and only replaces its own entries there.
        std::vector<RecordedItem> merged;
        for (const RecordedItem& item : placed) {
            const auto holder = std::find_if(merged.begin(), merged.end(), [&](const RecordedItem& m) {
                return entriesAt(m, item.path).has_value();
            });
            if (holder != merged.end()) {
                replaceEntriesAt(*holder, item.path, item.entries);
                continue;
            }
            const RecordedItem* before = nullptr;
            // An old item qualifies only if it is a placed folder, not the extension, holds an
            // entry at the new path without being that same path, and still exists; if several
            // qualify, the last one found is used.
            if (earlier.record) {
                for (const RecordedItem& old : earlier.record->items) {
                    if (!old.extension && old.entries.front().kind == RecordedEntry::Kind::Folder &&
                        entriesAt(old, item.path) &&
                        old.path.lexically_normal() != item.path.lexically_normal() && existsHere(old.path)) {
                        before = &old;
                    }
                }
            }
            if (before == nullptr) {
                merged.push_back(item);
                continue;
            }
            merged.push_back(*before);
            replaceEntriesAt(merged.back(), item.path, item.entries);
        }
        record.items.insert(record.items.end(), merged.begin(), merged.end());
        // Named by the bundle id, which isPlainName has checked, so the file stays inside the
        // records folder.
        const fs::path file = folder / (extension.manifest.bundleId + ".json");
        const std::string text = recordJson(record);
        std::error_code error;
        File out = File::create(file, File::IfExists::Overwrite, 0644, error);
        // Each step runs only if the one before succeeded; the first error is thrown as a Failure
        // with a cause derived from its errno.
        if (!error) {
            out.write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), error);
        }
        if (!error) {
            out.close(error);
        }
        if (error) {
            throw Failure(causeOfErrno(error.value()), "The install record could not be written.",
                          error.message());
        }
        // Readable by every user, whatever the umask: the shared records serve all of them.
        fs::permissions(file, fs::perms(0644));
        // The staged file's target is the extension's record file for the plan's scope, so it is
        // put in place by the same transaction.
        items.push_back({file, recordFile(*m_folders, plan.scope, extension.manifest.bundleId)});
    }
    return items;
}

Outcome PackageInstaller::failureOf(const fs::path& package, const std::exception& error) {
    const std::string name = package.filename().string();
    const Failure failure = plugwell::failureOf(error);
    // Each known cause gets a message naming the package and saying nothing changed; FileSystem
    // and PermissionDenied keep their own cause but share one message about the temporary folder.
    switch (failure.cause()) {
        case Cause::Cancelled:
            return Outcome::failed(Cause::Cancelled,
                                   "The installation was cancelled; nothing was installed.");
        case Cause::DamagedArchive:
            return Outcome::failed(Cause::DamagedArchive,
                                   name + " is damaged or incomplete; download it again.", failure.message());
        case Cause::NameTooLong:
            return Outcome::failed(Cause::NameTooLong, tooLongFor(package), failure.message());
        case Cause::NoSpace:
            // A disk found full before, or filled while, unpacking in the private folder.
            return Outcome::failed(Cause::NoSpace,
                                   name + " was not installed and nothing was changed: " + failure.message(),
                                   failure.details());
        case Cause::FileSystem:
        case Cause::PermissionDenied:
            return Outcome::failed(
                failure.cause(),
                name +
                    " could not be unpacked in the temporary folder; check that the disk has "
                    "room, then try again.",
                failure.message());
        case Cause::Internal:
            return Outcome::failed(
                Cause::Internal,
                "Installing " + name + " stopped on a fault of Plugwell's own; nothing was changed.",
                failure.details());
        default:
            // The plan's own messages name the package and say what to do.
            return Outcome::from(failure);
    }
}

Outcome PackageInstaller::carryOut(const InstallPlan& plan, const std::vector<TransactionItem>& records,
                                   const TemporaryFolder& workspace) const {
    const std::string name = plan.package.filename().string();
    std::vector<TransactionItem> items = itemsOf(plan);
    const std::size_t placed = items.size();
    // Records go after the plan's items, and `placed` remembers how many precede them, so the
    // outcome lists only the plan's own targets.
    items.insert(items.end(), records.begin(), records.end());
    Transaction transaction(std::move(items));
    // The replaced copies are deleted after the user has been told, not while they wait.
    transaction.deleteInBackground();
    // Items is never empty here, because installPlan returns before carryOut when the plan has
    // neither extensions nor placements.
    const fs::path firstTarget = transaction.items().front().target;
    // Builds a failure that tells whether the rollback left anything: an empty notRestored list
    // means the earlier install is intact; otherwise the paths left are joined with "; " and a new
    // install is advised. The location comes from diagnose, or falls back to the first target.
    const auto failed = [&](Cause cause, const std::string& reason) {
        const std::vector<std::string> left = transaction.notRestored();
        const std::string state = left.empty() ? "nothing was changed and what was installed before is intact"
                                               : "it could not all be undone: " + joined(left) +
                                                     "; install it again to complete it";
        std::string where = transaction.diagnose();
        if (where.empty()) {
            where = std::string(1, '"') + firstTarget.string() + "\" could not be put in place";
        }
        return Outcome::failed(cause,
                               "Installing " + name + " failed (" + where + ")" + "; " + state +
                                   ". Check that the disk has room and that \"" +
                                   firstTarget.parent_path().string() +
                                   "\" can be written to, then try again.",
                               reason);
    };

    // Room is checked before anything moves, so a full disk ends with nothing changed.
    if (const std::string room = transaction.roomProblem(); !room.empty()) {
        return Outcome::failed(Cause::NoSpace,
                               "There is not enough room to install " + name +
                                   "; nothing was changed. Free some space, then try again.",
                               room);
    }
    std::optional<std::string> runnerFailure;
    if (plan.scope == Scope::User) {
        try {
            transaction.runInProcess();
        } catch (const std::exception& error) {
            const Failure failure = plugwell::failureOf(error);
            // An Internal fault is rethrown to installPlan's catch, which words it as Plugwell's
            // own fault; any other cause is reported with the rollback's state.
            if (failure.cause() == Cause::Internal) {
                throw;
            }
            return failed(failure.cause(), failure.message());
        }
    } else {
        if (m_runner == nullptr) {
            return Outcome::failed(Cause::Internal,
                                   "No command runner is available to install " + name + ".");
        }
        const RunResult result = m_runner->run(transaction.script());
        if (result.cancelled) {
            return Outcome::failed(Cause::Cancelled,
                                   "The administrator authentication was cancelled; nothing was installed.");
        }
        // The runner may fail after every item is in place (the runner itself, or the last
        // clean-up): what the disk holds then decides, and the failure is told as a warning.
        if (!result.succeeded() && !transaction.swappedAndVerified()) {
            return failed(Cause::CommandFailed, result.reason());
        }
        if (!result.succeeded()) {
            runnerFailure = result.reason();
        }
    }

    // Verification runs for both scopes, after the runner too, and a mismatch fails the install
    // even when the runner reported success.
    const std::vector<std::string> problems = transaction.verify();
    if (plan.scope == Scope::User) {
        // Only now: a copy is verified against its source in the workspace. The workspace goes
        // too where it lies beside the backups, so that its removal is no wait either.
        transaction.discardInBackground({workspace.path()});
    }
    if (!problems.empty()) {
        return Outcome::failed(Cause::Unverified,
                               "Installing " + name +
                                   " failed: what is in place does not match the package (" +
                                   joined(problems) + "). Install it again.");
    }

    Outcome outcome = Outcome::success("Extension installed successfully");
    std::vector<std::string> described;
    for (const PlannedExtension& extension : plan.extensions) {
        described.push_back(describe(extension));
    }
    // A plan with no extensions is described by its last descriptor's title, if it has one.
    if (described.empty() && !plan.approvals.empty()) {
        described.push_back(plan.approvals.back().details.title);
    }
    if (!described.empty()) {
        outcome.message += ": ";
        for (std::size_t i = 0; i < described.size(); ++i) {
            outcome.message += (i == 0 ? "" : ", ") + described[i];
        }
    }
    // Only the first `placed` targets are reported as installed, because the rest are install
    // records.
    for (std::size_t i = 0; i < placed; ++i) {
        outcome.installed.push_back(transaction.items()[i].target);
    }
    if (!plan.extensions.empty()) {
        // Only the first extension's change is reported, even when the plan holds several.
        outcome.change = plan.extensions.front().change();
    }
    outcome.warnings = plan.warnings;
    // Warnings gather in order: the plan's own, then each thing the transaction recovered, as
    // Interrupted, then a runner failure, then each backup it could not delete.
    for (const std::string& done : transaction.recovered()) {
        outcome.warnings.push_back({WarningCode::Interrupted, done});
    }
    if (runnerFailure) {
        outcome.warnings.push_back(
            {WarningCode::RunnerFailed, "The command runner reported a failure (" + *runnerFailure +
                                            "), but everything is in place and matches the package."});
    }
    for (const fs::path& backup : transaction.leftoverBackups()) {
        outcome.warnings.push_back(
            {WarningCode::BackupLeft, "The earlier version's copy \"" + backup.string() +
                                          "\" could not be deleted; delete it by hand."});
    }
    // A message such as "Extension installed successfully: Tone Curves 1.2.0 (upgrade from 1.1.0)"
    // then ends with " (installed with warnings)".
    if (!outcome.warnings.empty()) {
        outcome.message += " (installed with warnings)";
    }
    return outcome;
}

}  // namespace plugwell
