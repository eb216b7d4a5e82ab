#include "install/RecordCheck.h"

#include <algorithm>

#include "install/PathRules.h"
#include "signature/VerifySignature.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

bool samePath(const fs::path& a, const fs::path& b) {
    return a.lexically_normal() == b.lexically_normal();
}

// Whether the workspace's item is what the record says was placed at `target` (the item, or a
// part of a folder placed earlier, into which a later install merges), and the disk still holds it.
bool unchangedBy(const InstallRecord& record, const fs::path& source, const fs::path& target) {
    for (const RecordedItem& recorded : record.items) {
        const std::optional<std::vector<RecordedEntry>> entries = entriesAt(recorded, target);
        if (!entries) {
            continue;
        }
        try {
            return itemDifferences(recorded).empty() &&
                   recordItem(source, target, recorded.extension).entries == *entries;
        } catch (const Failure&) {
            return false;
        }
    }
    return false;
}

VersionChange judged(const WellKnownFolders& folders, const std::vector<fs::path>& hostFolders,
                     const PackageCheck& check, const PlannedExtension& planned) {
    const InstalledCopy& installed = *planned.installed;
    const RecordRead read = readRecord(folders, installed.scope, planned.manifest.bundleId, hostFolders);
    const RecordedItem* folder = read.record ? read.record->extensionItem() : nullptr;
    if (folder == nullptr || !samePath(folder->path, installed.path)) {
        // No record of this copy: a signature that still verifies says it is as its maker made it.
        try {
            if (check.placements.empty() &&
                verifySignature(installed.path).status == SignatureStatus::Valid) {
                return VersionChange::None;
            }
        } catch (const Failure&) {
        }
        return VersionChange::Reinstall;
    }
    for (const RecordedItem& item : read.record->items) {
        if (!itemDifferences(item).empty()) {
            return VersionChange::Repair;
        }
    }
    if (read.record->version != planned.manifest.version ||
        !unchangedBy(*read.record, planned.source, planned.target)) {
        return VersionChange::Reinstall;
    }
    for (const Placement& placement : check.placements) {
        if (!unchangedBy(*read.record, placement.source, placement.destination)) {
            return VersionChange::Reinstall;
        }
    }
    return VersionChange::None;
}

}  // namespace

std::vector<fs::path> hostFoldersOf(const std::vector<AdobeApp>& hosts) {
    std::vector<fs::path> found;
    for (const AdobeApp& host : hosts) {
        if (host.installDir && !host.installDir->empty()) {
            found.push_back(*host.installDir);
        }
    }
    return found;
}

std::optional<std::vector<std::string>> folderDifferences(const WellKnownFolders& folders,
                                                          ExtensionScope scope, const std::string& bundleId,
                                                          const fs::path& folder,
                                                          const std::vector<fs::path>& hostFolders) {
    const RecordRead read = readRecord(folders, scope, bundleId, hostFolders);
    const RecordedItem* item = read.record ? read.record->extensionItem() : nullptr;
    if (item == nullptr || !samePath(item->path, folder)) {
        return std::nullopt;
    }
    return itemDifferences(*item);
}

void judgeReinstalls(const WellKnownFolders& folders, const std::vector<AdobeApp>& hosts,
                     PackageCheck& check) {
    const std::vector<fs::path> hostFolders = hostFoldersOf(hosts);
    for (std::size_t i = 0; i < check.extensions.size(); ++i) {
        CheckedExtension& extension = check.extensions[i];
        if (extension.change != VersionChange::Reinstall || !extension.planned.installed) {
            continue;
        }
        const VersionChange change = judged(folders, hostFolders, check, extension.planned);
        if (change == VersionChange::Reinstall) {
            continue;
        }
        extension.change = change;
        extension.planned.judged = change;
        if (i < check.plan.extensions.size()) {
            check.plan.extensions[i].judged = change;
        }
        if (change == VersionChange::None) {
            const std::string target = quoted(extension.planned.target);
            // The plan keeps it, for an install forced to replace the copy all the same.
            std::erase_if(check.warnings, [&](const Warning& w) {
                return w.code == WarningCode::Reinstall && w.message.find(target) != std::string::npos;
            });
        }
    }
}

}  // namespace plugwell
