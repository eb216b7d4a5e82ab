#include "install/RecordedRemoval.h"

#include <algorithm>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/ManifestReader.h"
#include "install/Disabling.h"
#include "install/InstallRecord.h"
#include "install/PathRules.h"
#include "install/Removal.h"
#include "install/Transaction.h"
#include "platform/FileSystem.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// The items other records of the scope list: what another install still relies on.
std::vector<fs::path> listedByOthers(const WellKnownFolders& folders, ExtensionScope scope,
                                     const std::string& bundleId, const std::vector<fs::path>& hostFolders) {
    std::vector<fs::path> listed;
    std::error_code error;
    for (fs::directory_iterator it(receiptsFolder(folders, scope), error), end; !error && it != end;
         it.increment(error)) {
        const fs::path file = it->path();
        if (file.extension() != ".json" || file.stem() == bundleId) {
            continue;
        }
        const RecordRead other = readRecord(folders, scope, file.stem().string(), hostFolders);
        if (other.record) {
            for (const RecordedItem& item : other.record->items) {
                listed.push_back(item.path.lexically_normal());
            }
        }
    }
    return listed;
}

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) {
        text += (text.empty() ? "" : ", ") + part;
    }
    return text;
}

// Deletes the folder as a removal without a record deletes it, then carries out `then` (may be
// null); when this process may not, the shared folder's deletion and the transaction are one
// script, for one password prompt.
Outcome removeFolder(const fs::path& folder, ExtensionScope scope, PrivilegedRunner* runner,
                     Transaction* then) {
    const std::string failed = "The extension folder " + quoted(folder) + " could not be removed.";
    if (const int code = deleteFolderTree(folder, false); code == 0) {
        if (then == nullptr) {
            return Outcome::success("Extension removed successfully");
        }
        return runTransaction(*then, scope, runner,
                              "The extension folder " + quoted(folder) +
                                  " was removed, but what else its install placed could not be.");
    } else if (scope != ExtensionScope::System || runner == nullptr) {
        return Outcome::failed(causeOfErrno(code), failed, std::generic_category().message(code));
    }
    const fs::path holder = folder.parent_path();
    std::error_code ignored;
    CommandScript script(CommandScript::Join::AllOrNone);
    script.append(
        Command::enterFolder(holder.string(), physicalPathOf(holder, ignored).value_or(holder).string()));
    script.append(Command{"/bin/rm", {"-rf", "--", (fs::path(".") / folder.filename()).string()}});
    if (then != nullptr) {
        script.append(then->script());
    }
    const RunResult result = runner->run(script);
    if (result.cancelled) {
        return Outcome::failed(Cause::Cancelled, "The removal of " + quoted(folder) + " was cancelled.");
    }
    if (existsHere(folder)) {
        return Outcome::failed(Cause::CommandFailed, failed, result.reason());
    }
    return Outcome::success("Extension removed successfully");
}

}  // namespace

std::string bundleIdInFolder(const fs::path& folder) {
    try {
        if (const std::optional<fs::path> manifest = findManifest(folder)) {
            return readManifestFile(*manifest).bundleId;
        }
    } catch (const std::exception&) {
    }
    return {};
}

std::optional<ExtensionScope> scopeOfFolder(const WellKnownFolders& folders, const fs::path& folder) {
    std::error_code error;
    const fs::path normal = fs::absolute(folder, error).lexically_normal();
    if (folder.empty() || error) {
        return std::nullopt;
    }
    if (normal.parent_path() == folders.extensionsFolder().lexically_normal()) {
        return ExtensionScope::System;
    }
    if (normal.parent_path() == folders.userExtensionsFolder().lexically_normal()) {
        return ExtensionScope::User;
    }
    return std::nullopt;
}

Outcome runTransaction(Transaction& transaction, ExtensionScope scope, PrivilegedRunner* runner,
                       const std::string& failedText) {
    std::string reason;
    Cause cause = Cause::FileSystem;
    try {
        transaction.runInProcess();
        return Outcome::success({});
    } catch (const std::exception& error) {
        const Failure failure = failureOf(error);
        if (failure.cause() == Cause::Internal) {
            return Outcome::failed(Cause::Internal, failedText, failure.details());
        }
        reason = failure.details().empty() ? failure.message() : failure.details();
        cause = failure.cause();
    }
    // The user's own folders never need administrator rights, so they never ask for a password.
    if (scope == ExtensionScope::User || runner == nullptr) {
        return Outcome::failed(cause, failedText, reason);
    }
    const RunResult result = runner->run(transaction.script());
    if (result.cancelled) {
        return Outcome::failed(Cause::Cancelled,
                               "The administrator authentication was cancelled; nothing was changed.");
    }
    if (!result.succeeded() && !transaction.swappedAndVerified()) {
        return Outcome::failed(Cause::CommandFailed, failedText, result.reason());
    }
    return Outcome::success({});
}

Outcome removeInstalled(const WellKnownFolders& folders, PrivilegedRunner* runner, const fs::path& folder,
                        const std::vector<fs::path>& hostFolders) {
    std::error_code error;
    const fs::path normal = fs::absolute(folder, error).lexically_normal();
    std::optional<ExtensionScope> scope = scopeOfFolder(folders, folder);
    // A disabled extension is removed from where it waits, and its record describes it as installed.
    bool disabled = false;
    for (const ExtensionScope s : {ExtensionScope::System, ExtensionScope::User}) {
        if (!scope && !folder.empty() &&
            normal.parent_path() == disabledFolder(folders, s).lexically_normal() &&
            isPlainName(normal.filename().string())) {
            scope = s;
            disabled = true;
        }
    }
    const fs::path placedAt = disabled ? folders.extensionsFolder(*scope) / normal.filename() : normal;
    const std::string bundleId = scope ? bundleIdInFolder(normal) : std::string();
    RecordRead read;
    if (!bundleId.empty()) {
        read = readRecord(folders, *scope, bundleId, hostFolders);
    }
    std::vector<Warning> warnings;
    if (!read.problem.empty()) {
        warnings.push_back(
            {WarningCode::RecordIgnored, read.problem + "; only the extension folder was removed."});
    }
    const RecordedItem* recorded = read.record ? read.record->extensionItem() : nullptr;
    if (recorded == nullptr || recorded->path.lexically_normal() != placedAt) {
        if (read.record) {
            warnings.push_back({WarningCode::RecordIgnored,
                                "The install record of " + bundleId + " describes " + quoted(recorded->path) +
                                    ", not this folder; only the extension folder was removed."});
        }
        Outcome outcome = disabled ? removeFolder(normal, *scope, runner, nullptr)
                                   : removeExtension(folders, runner, folder);
        if (outcome.succeeded()) {
            outcome.warnings.insert(outcome.warnings.end(), warnings.begin(), warnings.end());
        }
        return outcome;
    }

    // What else the install placed, then the record: one transaction, after the folder.
    std::vector<TransactionItem> items;
    std::vector<std::string> kept;
    const std::vector<fs::path> shared = listedByOthers(folders, *scope, bundleId, hostFolders);
    for (const RecordedItem& item : read.record->items) {
        if (item.extension || !existsHere(item.path) ||
            std::find(shared.begin(), shared.end(), item.path.lexically_normal()) != shared.end()) {
            continue;
        }
        if (!itemDifferences(item).empty()) {
            kept.push_back(quoted(item.path));
            continue;
        }
        items.push_back({{}, item.path});
    }
    items.push_back({{}, recordFile(folders, *scope, bundleId)});
    Transaction transaction(std::move(items));

    Outcome outcome = removeFolder(normal, *scope, runner, &transaction);
    if (!outcome.succeeded()) {
        return outcome;
    }
    if (const std::vector<std::string> left = transaction.verify(); !left.empty()) {
        return Outcome::failed(Cause::Unverified, "The extension " + quoted(normal) +
                                                      " was not removed completely (" + joined(left) + ").");
    }
    outcome.message = "Extension removed successfully";
    outcome.change = std::nullopt;
    outcome.warnings = std::move(warnings);
    if (!kept.empty()) {
        outcome.warnings.push_back(
            {WarningCode::KeptChanged,
             "Kept " + joined(kept) + ": changed since the install, so it may hold your work."});
    }
    for (const fs::path& backup : transaction.leftoverBackups()) {
        outcome.warnings.push_back(
            {WarningCode::BackupLeft, quoted(backup) + " could not be deleted; delete it by hand."});
    }
    return outcome;
}

}  // namespace plugwell
