/*
 * Turns diagnoses of installed extension folders into fixes and carries out the folder ones.
 * folderFixesFor gives each diagnosed folder at most one move-up or rename fix, holding either its
 * target in `source` or a refusal. debugModeFixFor gathers, across all diagnoses, the CEP major
 * versions of hosts that reject an extension for being unsigned and for nothing else.
 * carryOutFolderFix takes a folder fix without a refusal, copies the new content into a temporary
 * workspace, checks that copy against the original, and only then swaps it in through a
 * Transaction: in this process for the user scope, or as one script through the privileged runner
 * otherwise.
 */
#include "install/LoadFixes.h"

#include <algorithm>
#include <set>

#include "catalogue/CepVersions.h"
#include "install/PathRules.h"
#include "install/Transaction.h"
#include "platform/PlayerDebugMode.h"
#include "platform/PrivilegedRunner.h"
#include "platform/TemporaryFolder.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// False for an empty list; otherwise true as soon as any problem carries `reason`.
bool hasReason(const std::vector<LoadProblem>& reasons, LoadReason reason) {
    return std::any_of(reasons.begin(), reasons.end(),
                       [&](const LoadProblem& p) { return p.reason == reason; });
}

// Puts "; " between parts and none before the first: {"a", "b"} gives "a; b", and no parts give
// "".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : "; ") + part;
    }
    return text;
}

// The inner folder that holds the extension, when it is all the outer folder holds.
LoadFix nestedFix(const Diagnosis& diagnosis) {
    // Starts without a source; if it is returned without one, carryOutFolderFix refuses it.
    LoadFix fix{LoadFix::Kind::NestedFolder, diagnosis.path, diagnosis.scope, {}, {}, {}, {}};
    std::vector<fs::path> entries;
    std::error_code error;
    // A listing error stops the loop with `error` still set, which makes `oneFolder` false, so an
    // unreadable folder gets a refusal rather than a move.
    for (fs::directory_iterator it(diagnosis.path, error), end; !error && it != end; it.increment(error)) {
        entries.push_back(it->path());
    }
    // symlink_status is used so that a link to a folder does not count as the inner folder.
    // Anything but exactly one entry that is itself a directory leads to the refusal.
    const bool oneFolder = !error && entries.size() == 1 &&
                           fs::symlink_status(entries.front(), error).type() == fs::file_type::directory;
    if (!oneFolder) {
        fix.description = "Move the extension in " + quoted(diagnosis.path) + " up into place.";
        fix.refusal = quoted(diagnosis.path) +
                      " holds more than the folder its extension lies in, so moving that folder up "
                      "would lose the rest; move its contents by hand, or reinstall the extension.";
        return fix;
    }
    // The lone inner folder becomes the source that carryOutFolderFix copies over the outer
    // folder.
    fix.source = entries.front();
    fix.description = "Move the extension in " + quoted(fix.source) + " up into " + quoted(diagnosis.path) +
                      " (the inner folder replaces the outer one).";
    return fix;
}

LoadFix hashFix(const Diagnosis& diagnosis) {
    LoadFix fix{LoadFix::Kind::HashInPath, diagnosis.path, diagnosis.scope, {}, {}, {}, {}};
    // Only the last path component is looked at; a '#' in any folder above it gets the refusal
    // below.
    std::string name = diagnosis.path.filename().string();
    if (name.find('#') == std::string::npos) {
        fix.description = "Rename the folder of " + quoted(diagnosis.path) + " that holds '#'.";
        fix.refusal = "the '#' is in a folder above " + quoted(diagnosis.path) +
                      ", which is not Plugwell's to rename; rename it by hand.";
        return fix;
    }
    // Dropping every '#': "my#ext" becomes "myext".
    std::erase(name, '#');
    // A name such as "#" or "#.." would end up empty, "." or "..". In that case each '#' is
    // replaced by '-' instead, so "#" becomes "-" and "#.." becomes "-..".
    if (name.empty() || name == "." || name == "..") {
        name = diagnosis.path.filename().string();
        std::replace(name.begin(), name.end(), '#', '-');
    }
    fix.source = diagnosis.path.parent_path() / name;
    fix.description = "Rename " + quoted(diagnosis.path) + " to " + quoted(fix.source) + ".";
    std::error_code error;
    // Anything already at the new path, even a dangling link, refuses the rename. When the status
    // cannot be read, its type is not not_found either, so that also refuses.
    if (fs::symlink_status(fix.source, error).type() != fs::file_type::not_found) {
        fix.refusal = quoted(fix.source) + " exists already; rename " + quoted(diagnosis.path) + " by hand.";
    }
    return fix;
}

}  // namespace

// Keeps the order of the diagnoses and skips those with neither reason. A nested fix needs no
// readable extension in the folder, while a '#' fix needs one.
std::vector<LoadFix> folderFixesFor(const std::vector<Diagnosis>& diagnoses) {
    std::vector<LoadFix> fixes;
    for (const Diagnosis& diagnosis : diagnoses) {
        if (!diagnosis.extension && hasReason(diagnosis.verdict.reasons, LoadReason::NestedFolder)) {
            fixes.push_back(nestedFix(diagnosis));
        } else if (diagnosis.extension && hasReason(diagnosis.verdict.reasons, LoadReason::HashInPath)) {
            fixes.push_back(hashFix(diagnosis));
        }
    }
    return fixes;
}

std::optional<LoadFix> debugModeFixFor(const std::vector<Diagnosis>& diagnoses) {
    std::set<int> versions;
    std::vector<std::string> names;
    for (const Diagnosis& diagnosis : diagnoses) {
        // Only a missing signature: a tampered, invalid or expired one is never let through.
        if (!diagnosis.extension || !diagnosis.signature ||
            diagnosis.signature->status != SignatureStatus::Unsigned) {
            continue;
        }
        // A host code CEP does not know keeps out no host; any other reason for all would stay.
        if (std::any_of(diagnosis.verdict.reasons.begin(), diagnosis.verdict.reasons.end(),
                        [](const LoadProblem& p) { return p.reason != LoadReason::UnknownHostCode; })) {
            continue;
        }
        bool helps = false;
        for (const HostLoad& host : diagnosis.verdict.hosts) {
            // A host with no CEP version, or one cepMajor cannot read, contributes nothing.
            const std::optional<int> major = host.cep ? cepMajor(*host.cep) : std::nullopt;
            // A host counts only when it does not load and every one of its reasons is Unsigned. A
            // host that gives no reasons does not count.
            const bool onlyUnsigned =
                !host.loads && !host.reasons.empty() &&
                std::all_of(host.reasons.begin(), host.reasons.end(),
                            [](const LoadProblem& p) { return p.reason == LoadReason::Unsigned; });
            // Majors outside kFirstCsxsVersion..kLastCsxsVersion are left out, since no debug-mode
            // switch is turned on for them.
            if (onlyUnsigned && major && *major >= kFirstCsxsVersion && *major <= kLastCsxsVersion) {
                versions.insert(*major);
                helps = true;
            }
        }
        if (helps) {
            const AdobeExtension& e = *diagnosis.extension;
            // Falls back to the bundle id when the extension has no name.
            names.push_back(e.name.empty() ? e.bundleId : e.name);
        }
    }
    // No fix at all when no host qualifies across every diagnosis.
    if (versions.empty()) {
        return std::nullopt;
    }
    LoadFix fix;
    fix.kind = LoadFix::Kind::DebugMode;
    // The set gives each version once, in ascending order. Hosts on 11, 9 and 11 give csxs {9, 11}
    // and the description reads "CEP 9, 11".
    fix.csxs.assign(versions.begin(), versions.end());
    std::string cep;
    for (const int version : fix.csxs) {
        cep += (cep.empty() ? "" : ", ") + std::to_string(version);
    }
    fix.description = "Switch debug mode on for CEP " + cep + " so that hosts load the unsigned " +
                      joined(names) + ". Hosts of those CEP versions then load every unsigned extension.";
    return fix;
}

Outcome carryOutFolderFix(const WellKnownFolders& folders, PrivilegedRunner* runner, const LoadFix& fix) {
    const bool nested = fix.kind == LoadFix::Kind::NestedFolder;
    const std::string what =
        nested ? "Moving the extension in " + quoted(fix.source) + " up" : "Renaming " + quoted(fix.folder);
    // Debug-mode fixes, fixes with a refusal and fixes without a source are turned away before the
    // file system is touched.
    if (fix.kind == LoadFix::Kind::DebugMode || !fix.refusal.empty() || fix.source.empty()) {
        return Outcome::failed(Cause::Refused, what + " is not safe; nothing was changed. " + fix.refusal);
    }
    try {
        // The new content is a verified copy in a private workspace, as an install's is: the
        // folder found stays whole until the transaction swaps it out, and comes back on failure.
        TemporaryFolder workspace(folders.temporary);
        // For a move up, the inner folder is copied under the outer folder's name, so it lands at
        // `fix.folder`. For a rename, the existing folder is copied under its new name.
        const fs::path original = nested ? fix.source : fix.folder;
        const fs::path copy = workspace.path() / (nested ? fix.folder : fix.source).filename();
        // copy_symlinks copies links as links rather than what they point to.
        fs::copy(original, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        // The copy is checked against the original before any transaction exists, so a short copy
        // leaves the extension folders untouched.
        if (const std::string problem = SourcePrint::of(original).check(copy, original); !problem.empty()) {
            return Outcome::failed(Cause::FileSystem,
                                   what + " failed: its copy is incomplete; nothing was changed.", problem);
        }
        // A rename also lists the old folder with an empty source, so the transaction covers both
        // paths.
        std::vector<TransactionItem> items = {{copy, nested ? fix.folder : fix.source}};
        if (!nested) {
            items.push_back({{}, fix.folder});
        }
        Transaction transaction(std::move(items));
        // Reports whatever the transaction could not put back; when that list is empty, the
        // message says nothing was changed.
        const auto failed = [&](Cause cause, const std::string& reason) {
            const std::vector<std::string> left = transaction.notRestored();
            return Outcome::failed(cause,
                                   what + " failed; " +
                                       (left.empty() ? std::string("nothing was changed.")
                                                     : "it could not all be undone: " + joined(left) + "."),
                                   reason);
        };
        // The room check runs before either way of carrying out the transaction.
        if (const std::string room = transaction.roomProblem(); !room.empty()) {
            return Outcome::failed(Cause::NoSpace, what + " needs more room; nothing was changed.", room);
        }
        if (fix.scope == ExtensionScope::User) {
            try {
                transaction.runInProcess();
            } catch (const std::exception& error) {
                return failed(failureOf(error).cause(), failureOf(error).message());
            }
        } else {
            // The shared scope cannot be changed without a runner; with none, nothing is started.
            if (runner == nullptr) {
                return Outcome::failed(Cause::Internal, "No command runner is available to change " +
                                                            quoted(fix.folder) + "; nothing was changed.");
            }
            const RunResult result = runner->run(transaction.script());
            if (result.cancelled) {
                return Outcome::failed(
                    Cause::Cancelled, "The administrator authentication was cancelled; nothing was changed.");
            }
            // A failure reported by the runner is still accepted when the transaction shows the
            // swap was done and verified.
            if (!result.succeeded() && !transaction.swappedAndVerified()) {
                return failed(Cause::CommandFailed, result.reason());
            }
        }
        // Runs after both the in-process and the privileged path, so neither path is trusted to
        // have left everything in place.
        if (const std::vector<std::string> problems = transaction.verify(); !problems.empty()) {
            return Outcome::failed(Cause::Unverified, what + " failed: " + joined(problems) + ".");
        }
        Outcome outcome =
            Outcome::success(nested ? "Moved the extension up into " + quoted(fix.folder) + "."
                                    : "Renamed " + quoted(fix.folder) + " to " + quoted(fix.source) + ".");
        // Lists where the extension now lies: the outer folder after a move up, the new path after
        // a rename.
        outcome.installed.push_back(nested ? fix.folder : fix.source);
        // Backups that remain turn into warnings only; the outcome stays a success.
        for (const fs::path& backup : transaction.leftoverBackups()) {
            outcome.warnings.push_back(
                {WarningCode::BackupLeft,
                 "The earlier copy " + quoted(backup) + " could not be deleted; delete it by hand."});
        }
        return outcome;
    } catch (const std::exception& error) {
        const Failure failure = failureOf(error);
        return Outcome::failed(failure.cause(), what + " failed; nothing was changed.",
                               failure.details().empty() ? failure.message() : failure.details());
    }
}

}  // namespace plugwell
