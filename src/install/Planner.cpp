/*
 * Turns a package into an InstallPlan by walking it recursively. planPackage extracts the package
 * and then either plans the one extension it is or runs each of its top-level descriptors. A
 * descriptor entry of type csxs calls planPackage again for the package it carries, with m_depth
 * counting the nesting through NestingGuard. Extensions, placements, skipped entries, approvals
 * and warnings all accumulate in the one shared plan. Files go in through place, which refuses
 * overlapping destinations, or folder by folder through mergeFolder. finish runs once at the end:
 * planInstall shows the order of construction, then planPackage, then finish.
 */
#include "install/Planner.h"

#include <algorithm>
#include <future>
#include <iterator>

#include "catalogue/ExtensionCatalogue.h"
#include "catalogue/HostCatalogue.h"
#include "catalogue/InstalledBundle.h"
#include "install/Confinement.h"
#include "install/DescriptorReader.h"
#include "install/DestinationTokens.h"
#include "install/FreeSpace.h"
#include "install/PathRules.h"
#include "install/ProductMatch.h"
#include "platform/Failure.h"
#include "platform/Text.h"
#include "signature/VerifySignature.h"
#include "zip/CentralDirectory.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// A package may carry packages (descriptor entries of type csxs); an archive that holds itself
// would otherwise nest without end.
constexpr int kMaxNesting = 8;

// Counts one planPackage call in the planner's m_depth for as long as the call lasts. The
// destructor gives the count back, on a throw as well. A count past kMaxNesting is undone before
// the throw, because the destructor of a guard whose constructor threw never runs.
class NestingGuard {
public:
    explicit NestingGuard(int& depth) : m_depth(depth) {
        if (++m_depth > kMaxNesting) {
            --m_depth;
            throw Failure(Cause::BadPackage, "The package holds packages nested more than " +
                                                 std::to_string(kMaxNesting) + " deep.");
        }
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};

bool isDirectoryHere(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(fs::symlink_status(path, error));
}

}  // namespace

Planner::Planner(const WellKnownFolders& folders, Scope scope, const fs::path& workspace, InstallPlan& plan,
                 ExtractionProgress* progress, bool unpack)
    : m_folders(folders),
      m_scope(scope),
      m_workspace(workspace),
      m_unpack(unpack),
      m_plan(plan),
      m_progress(progress) {
    // Set only when the caller left the plan's workspace empty; planInstall sets it beforehand to
    // the same path.
    if (m_plan.workspace.empty()) {
        m_plan.workspace = workspace;
    }
}

void Planner::planPackage(const fs::path& package, const std::string& identifier) {
    // The guard comes first, so an over-deep package is refused before its name is checked or it
    // is extracted.
    const NestingGuard nesting(m_depth);
    const std::string name = packageName(package, identifier);
    const fs::path extraction = extract(package, name);

    // Descriptors at the top level, in name order so that the one processed last does not depend
    // on the order of the entries.
    std::vector<fs::path> descriptors;
    for (const fs::path& child : childrenOf(extraction)) {
        // Only items ending in ".mxi" that exist and are not folders count as descriptors.
        if (endsWithIgnoringCase(child.filename().string(), ".mxi") && existsIn(child) &&
            !isFolderIn(child)) {
            descriptors.push_back(child);
        }
    }
    // With no descriptor, the extracted root itself must be an extension.
    if (descriptors.empty()) {
        planExtension(extraction, package, name);
        return;
    }
    // These sizes mark where this package's descriptors begin adding. Cutting back to them before
    // each descriptor drops what the previous one added: with A.mxi and B.mxi, only B's
    // extensions, placements and skipped entries remain. Warnings and approvals are not cut back.
    const std::size_t extensions = m_plan.extensions.size();
    const std::size_t placements = m_plan.placements.size();
    const std::size_t skipped = m_plan.skipped.size();
    for (const fs::path& descriptor : descriptors) {
        // Only the descriptor processed last counts for what is installed.
        m_plan.extensions.resize(extensions);
        m_plan.placements.resize(placements);
        m_plan.skipped.resize(skipped);
        planDescriptor(descriptor);
    }
}

void Planner::planExtension(const fs::path& folder, const fs::path& package, const std::string& name) {
    const std::string packageFile = package.filename().string();
    const std::optional<fs::path> manifestFile = manifestIn(folder);
    if (!manifestFile) {
        throw Failure(Cause::NotAnExtension,
                      packageFile +
                          " is not a CEP extension: it has no CSXS/manifest.xml at its top level, "
                          "so nothing was installed. Ask its maker for the extension's package.");
    }
    PlannedExtension extension;
    try {
        extension.manifest = readManifestAt(*manifestFile);
    } catch (const std::exception& error) {
        throw Failure(Cause::NotAnExtension,
                      packageFile +
                          " is not a CEP extension: its CSXS/manifest.xml cannot be read, so nothing "
                          "was installed. Ask its maker for a corrected package. (" +
                          error.what() + ")");
    }
    if (extension.manifest.bundleId.empty()) {
        throw Failure(Cause::NotAnExtension,
                      packageFile +
                          " is not a CEP extension: its CSXS/manifest.xml names no bundle id, so "
                          "nothing was installed. Ask its maker for a corrected package.");
    }

    const fs::path extensionsFolder =
        m_scope == Scope::User ? m_folders.safeUserExtensionsFolder() : m_folders.extensionsFolder();
    std::error_code error;
    if (m_scope == Scope::System && !fs::is_directory(extensionsFolder, error)) {
        throw Failure(Cause::NoExtensionsFolder, "The shared extensions folder \"" +
                                                     extensionsFolder.string() + "\" does not exist, so \"" +
                                                     name + "\" cannot be installed.");
    }
    const std::vector<AdobeExtension> installed =
        findInstalledBundle(extensionsFolder, extension.manifest.bundleId);
    if (!installed.empty()) {
        // One bundle id lives in one folder: the one that holds it, whatever the package is called.
        const auto same = std::find_if(installed.begin(), installed.end(),
                                       [&](const AdobeExtension& e) { return e.path->filename() == name; });
        // Among the installed copies of this bundle id, the one whose folder matches the package
        // name is preferred, otherwise the first one found. Its folder becomes the target, so the
        // install replaces that copy where it is.
        const AdobeExtension& copy = same != installed.end() ? *same : installed.front();
        extension.installed = InstalledCopy{copy.version, *copy.path, m_scope};
        extension.target = *copy.path;
    } else {
        // A folder by that name would be taken for what an install left behind: never listed,
        // never found, and never upgraded.
        if (isTransactionFolderName(name)) {
            throw Failure(Cause::BadPackage,
                          packageFile + " would be installed as \"" + name +
                              "\", a name Plugwell keeps for the folders of an install in progress, so "
                              "nothing was installed. " +
                              (m_depth == 1 ? "Rename the package file and install it again."
                                            : "Ask its maker for a package with another id."));
        }
        extension.target = extensionsFolder / name;
        // A different extension already in the target folder only raises a warning. A manifest
        // there that cannot be read, or one with no bundle id, raises none.
        if (const std::optional<fs::path> other = manifestFileIn(extension.target)) {
            std::string otherId;
            try {
                otherId = readManifestFile(*other).bundleId;
            } catch (const std::exception&) {
            }
            if (!otherId.empty()) {
                m_plan.warnings.push_back(
                    {WarningCode::ReplacesOther, packageFile + " replaces the extension " + otherId +
                                                     " in \"" + extension.target.string() + "\"."});
            }
        }
    }
    for (const PlannedExtension& other : m_plan.extensions) {
        // Overlapping any extension already in the plan, such as one from an earlier nested
        // package, is refused rather than merged.
        if (overlaps(other.target, extension.target)) {
            throw Failure(Cause::BadPackage, "Two extensions of " + m_plan.package.filename().string() +
                                                 " would both be installed as \"" +
                                                 extension.target.filename().string() +
                                                 "\", so nothing was installed.");
        }
    }
    extension.source = folder;
    const VersionChange change = extension.change();
    // A downgrade or reinstall still goes ahead and only adds a warning; other changes add none.
    if (change == VersionChange::Downgrade || change == VersionChange::Reinstall) {
        m_plan.warnings.push_back(
            {change == VersionChange::Downgrade ? WarningCode::Downgrade : WarningCode::Reinstall,
             extension.displayName() + " " + extension.manifest.version +
                 (change == VersionChange::Downgrade
                      ? " is older than the installed " + extension.installed->version
                      : " is installed already") +
                 "; it replaces the copy in \"" + extension.target.string() + "\"."});
    }
    m_plan.extensions.push_back(std::move(extension));
}

void Planner::planDescriptor(const fs::path& descriptorFile) {
    const InstallDescriptor descriptor = readDescriptorAt(descriptorFile);
    // Looked at before anything else, so a broken descriptor is never put to the user.
    if (!descriptor.missing.empty()) {
        throw Failure(Cause::BadPackage, descriptor.missing);
    }
    const std::string& id = descriptor.id;
    const fs::path folder = descriptorFile.parent_path();
    // A descriptor folder that locate finds in a package read in place is not on disk, so its
    // sources skip the link checks.
    const bool onDisk = !locate(folder);

    struct Entry {
        bool csxs = false;
        const DescriptorFile* file = nullptr;
        fs::path sourceItem;
    };
    std::vector<Entry> entries;
    for (const DescriptorFile& file : descriptor.files) {
        const EntryKind kind = entryKind(file, descriptor.defaultFileType);
        // Entries skipped by their kind are recorded with their reason and never resolved, so a
        // bad source on a skipped entry does not fail the plan.
        if (kind.kind == EntryKind::Kind::Skipped) {
            m_plan.skipped.push_back({file.source, file.destination, kind.skipReason});
            continue;
        }
        // Descriptors lie at the top level, so their folder is the package's root.
        entries.push_back({kind.kind == EntryKind::Kind::Csxs, &file,
                           sourceInPackage(folder, folder, file.source, onDisk)});
    }

    // One nested package is installed under the descriptor's id. Several would all share that
    // one folder and replace each other, so each then goes under its own package name instead,
    // and two that would still meet in one folder are refused.
    const auto csxsCount =
        std::count_if(entries.begin(), entries.end(), [](const Entry& e) { return e.csxs; });
    std::string nestedIdentifier;
    // With one nested package, the descriptor's id names its folder. An empty id leaves the
    // decision to packageName, which then uses the package's file name.
    if (csxsCount == 1) {
        nestedIdentifier = id;
        if (!id.empty()) {
            requirePlainName(id, "extension identifier");
        }
    } else if (csxsCount > 1) {
        std::vector<std::string> names;
        for (const Entry& entry : entries) {
            if (!entry.csxs) {
                continue;
            }
            const std::string nestedName = packageName(entry.sourceItem, "");
            for (const std::string& other : names) {
                // Names are compared ignoring case, so "Panel.zxp" and "PANEL.ZXP" give "Panel"
                // and "PANEL" and are refused as one folder.
                if (equalsIgnoringCase(other, nestedName)) {
                    throw Failure(Cause::BadPackage,
                                  "Two packages of the install descriptor would both be installed as \"" +
                                      nestedName + "\".");
                }
            }
            names.push_back(nestedName);
        }
    }

    ExtensionDetails details;
    details.title = descriptor.name + " v" + descriptor.version;
    details.name = details.title;
    details.author = descriptor.author;
    details.description = descriptor.description;
    details.licenseText = descriptor.licenseText;
    // With no license text there is nothing to agree to, so the entry counts as approved in
    // advance.
    details.approved = descriptor.licenseText.empty();
    // Asked once at install time, before anything runs.
    m_plan.approvals.push_back({descriptorFile, std::move(details)});

    const std::string descriptorName = descriptorFile.filename().string();
    // Read once per descriptor and matched against each non-nested entry's products.
    const std::vector<AdobeApp> installedHosts = readHostCatalogue(m_folders, "");
    for (const Entry& entry : entries) {
        const DescriptorFile& file = *entry.file;
        if (entry.csxs) {
            // Nested packages recurse with the identifier chosen above and are not matched against
            // hosts.
            planPackage(entry.sourceItem, nestedIdentifier);
            continue;
        }
        const ProductMatch match = matchProducts(file.products, installedHosts);
        // Each product with no matching installed host becomes a skipped entry of its own; the
        // hosts that were found still go on.
        for (const std::string& product : match.notFound) {
            m_plan.skipped.push_back(
                {file.source, file.destination, "no installed host application is " + product});
        }
        std::vector<std::optional<AdobeApp>> hosts(match.hosts.begin(), match.hosts.end());
        // When products were named but none was found, hosts stays empty and the entry is only
        // skipped.
        if (hosts.empty() && match.notFound.empty()) {
            hosts.emplace_back();  // no host at all: general destinations still have a place
        }
        // A source ending in "/" names a folder whose contents merge into the destination. Any
        // other source goes inside the destination under its own file name, so "Tools/run.jsx"
        // becomes "<destination>/run.jsx".
        const bool folderSource = !file.source.empty() && file.source.back() == '/';
        for (const std::optional<AdobeApp>& host : hosts) {
            const ResolvedDestination resolved = resolveDestination(file.destination, host, m_folders);
            if (resolved.skipped()) {
                m_plan.skipped.push_back({file.source, file.destination, resolved.skipReason});
                continue;
            }
            // Checked after the destination resolves, so a missing source is reported with the
            // resolved path, once for each host.
            if (!existsIn(entry.sourceItem)) {
                m_plan.skipped.push_back(
                    {file.source, resolved.path.string(), "the package holds no \"" + file.source + "\""});
                continue;
            }
            // The host's install folder is passed on to the key-folder and confinement checks;
            // there is none when there is no host.
            const std::optional<fs::path> hostFolder = host ? host->installDir : std::nullopt;
            if (folderSource) {
                mergeFolder(entry.sourceItem, resolved.path, hostFolder, descriptorName);
            } else {
                place(entry.sourceItem, resolved.path / entry.sourceItem.filename(), hostFolder,
                      descriptorName);
            }
        }
    }
}

void Planner::mergeFolder(const fs::path& source, const fs::path& destination,
                          const std::optional<fs::path>& hostFolder, const std::string& descriptorName) {
    // A missing standard folder (a new account's Downloads, say) replaces nothing when it is made:
    // the transaction makes it and the source's contents merge into it, as into an existing one.
    if (!isDirectoryHere(destination) &&
        !(isKeyFolder(destination, m_folders, hostFolder) && !existsHere(destination))) {
        place(source, destination, hostFolder, descriptorName);
        return;
    }
    // Under a missing key folder no child target is a folder, so every child is placed as one
    // item.
    for (const fs::path& child : childrenOf(source)) {
        const fs::path target = destination / child.filename();
        // Folders meet folders and merge; anything else replaces what is there as one item.
        if (isFolderIn(child) && isDirectoryHere(target)) {
            mergeFolder(child, target, hostFolder, descriptorName);
        } else {
            place(child, target, hostFolder, descriptorName);
        }
    }
}

void Planner::place(const fs::path& source, const fs::path& destination,
                    const std::optional<fs::path>& hostFolder, const std::string& descriptorName) {
    // Only something already at the destination is checked against the key folders. Confinement is
    // checked for every destination, with its parent as the folder written into.
    if (existsHere(destination)) {
        refuseReplacingAKeyFolder(destination, m_folders);
    }
    requireConfined(destination.parent_path(), destination, m_folders, hostFolder, descriptorName);
    for (Placement& placement : m_plan.placements) {
        // Compared after normalising and ignoring case, so "A/b" and "a/B" are one destination.
        if (toLower(placement.destination.lexically_normal().string()) ==
            toLower(destination.lexically_normal().string())) {
            // Several hosts or entries with one destination: the one listed last wins, as a copy would.
            placement.source = source;
            return;
        }
        if (overlaps(placement.destination, destination)) {
            throw Failure(Cause::BadPackage, "Two entries of the install descriptor write to \"" +
                                                 placement.destination.string() + "\" and \"" +
                                                 destination.string() +
                                                 "\", one inside the other, so nothing was installed.");
        }
    }
    m_plan.placements.push_back({source, destination});
}

void Planner::finish() {
    // An entry skipped for every host is one skipped entry, not one per host.
    std::vector<SkippedEntry> distinct;
    // Keeps the first of each duplicate, in order; a duplicate has the same source, destination
    // and reason.
    for (SkippedEntry& skip : m_plan.skipped) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const SkippedEntry& other) {
            return other.source == skip.source && other.destination == skip.destination &&
                   other.reason == skip.reason;
        });
        if (!seen) {
            distinct.push_back(std::move(skip));
        }
    }
    m_plan.skipped = std::move(distinct);
    if (m_plan.skipped.empty()) {
        return;
    }
    // One line per reason, naming a few of its entries: the full list is in the plan's skipped list.
    constexpr std::size_t kNamed = 3;
    // Groups keep the order in which their reasons first appear.
    std::vector<std::pair<std::string, std::vector<std::string>>> byReason;
    for (const SkippedEntry& skip : m_plan.skipped) {
        auto group = std::find_if(byReason.begin(), byReason.end(),
                                  [&](const auto& g) { return g.first == skip.reason; });
        if (group == byReason.end()) {
            byReason.push_back({skip.reason, {}});
            group = std::prev(byReason.end());
        }
        group->second.push_back(skip.source);
    }
    // Four entries skipped for R (a, b, c, d) and one for S (e) give "5 descriptor entries were
    // skipped: a, b, c and 1 more (R); e (S)."
    std::string message = std::to_string(m_plan.skipped.size()) + " descriptor " +
                          (m_plan.skipped.size() == 1 ? "entry was" : "entries were") + " skipped:";
    for (const auto& [reason, sources] : byReason) {
        message += " ";
        for (std::size_t i = 0; i < sources.size() && i < kNamed; ++i) {
            message += (i == 0 ? "" : ", ") + sources[i];
        }
        if (sources.size() > kNamed) {
            message += " and " + std::to_string(sources.size() - kNamed) + " more";
        }
        message += " (" + reason + ");";
    }
    // Each group ends in ";", and at least one group exists here, so the last ";" becomes the
    // closing full stop.
    message.back() = '.';
    m_plan.warnings.push_back({WarningCode::SkippedEntries, message});
}

InstallPlan planInstall(const WellKnownFolders& folders, const fs::path& package,
                        const std::string& identifier, Scope scope, const fs::path& workspace,
                        ExtractionProgress* progress, bool unpack) {
    // The package, scope and workspace are set before the planner runs, so messages that name
    // m_plan.package have it.
    InstallPlan plan;
    plan.package = package;
    plan.scope = scope;
    plan.workspace = workspace;
    Planner planner(folders, scope, workspace, plan, progress, unpack);
    planner.planPackage(package, identifier);
    planner.finish();
    return plan;
}

InstallPlan planInstall(const WellKnownFolders& folders, const fs::path& package,
                        const std::string& identifier, Scope scope, TemporaryFolder& workspace,
                        ExtractionProgress* progress) {
    // Plans into the temporary folder's path, with unpack left false.
    return planInstall(folders, package, identifier, scope, workspace.path(), progress);
}

}  // namespace plugwell
