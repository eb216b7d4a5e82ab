#include "install/PackageInstaller.h"

#include <algorithm>
#include <stdexcept>

#include "catalogue/HostCatalogue.h"
#include "install/DescriptorReader.h"
#include "install/DestinationTokens.h"
#include "install/FreeSpace.h"
#include "install/PathRules.h"
#include "platform/PrivilegedRunner.h"
#include "platform/Text.h"
#include "zip/ReadZip.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// A package may carry packages (descriptor entries of type csxs); an archive that holds itself
// would otherwise nest without end.
constexpr int kMaxNesting = 8;

class NestingGuard {
public:
    explicit NestingGuard(int& depth) : m_depth(depth) {
        if (++m_depth > kMaxNesting) {
            --m_depth;
            throw std::runtime_error("The package holds packages nested more than " +
                                     std::to_string(kMaxNesting) + " deep.");
        }
    }
    ~NestingGuard() { --m_depth; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;

private:
    int& m_depth;
};

bool existsHere(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// Descriptors at the top level of an extracted package, in name order so that the one processed
// last does not depend on how the file system lists them.
std::vector<fs::path> topLevelDescriptors(const fs::path& folder) {
    std::vector<fs::path> descriptors;
    for (const fs::directory_entry& child : fs::directory_iterator(folder)) {
        if (endsWithIgnoringCase(child.path().filename().string(), ".mxi") && child.is_regular_file()) {
            descriptors.push_back(child.path());
        }
    }
    std::sort(descriptors.begin(), descriptors.end());
    return descriptors;
}

struct FileEntry {
    bool csxs = false;
    std::string source;
    std::string destination;
    std::string products;
    fs::path sourceItem;  // checked to lie inside the descriptor's folder
};

// Whether `path` is `folder` itself or one of the folders that hold it.
bool isOrHolds(const fs::path& path, const fs::path& folder) {
    const fs::path a = path.lexically_normal();
    const fs::path b = folder.lexically_normal();
    auto mismatch = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
    return mismatch.first == a.end() || (mismatch.first->empty() && std::next(mismatch.first) == a.end());
}

// A package decides what the privileged removal before a copy deletes; it may replace its own
// files and bundles, never a folder the system or a host application is built on.
void refuseRemovingAKeyFolder(const fs::path& replaced, const WellKnownFolders& f,
                              const fs::path& hostFolder) {
    const fs::path keyFolders[] = {f.root,
                                   f.system,
                                   f.sharedLibrary,
                                   f.sharedAppData,
                                   f.applications,
                                   f.home,
                                   f.userLibrary,
                                   f.userAppData,
                                   f.documents,
                                   f.desktop,
                                   f.sharedDocuments,
                                   f.temporary,
                                   hostFolder,
                                   f.catalogueFolder(),
                                   f.extensionsFolder()};
    for (const fs::path& key : keyFolders) {
        if (isOrHolds(replaced, key)) {
            throw std::runtime_error("The package would replace \"" + replaced.string() +
                                     "\", a folder the system relies on, so nothing was installed.");
        }
    }
}

}  // namespace

CommandScript PackageInstaller::installScript(const fs::path& package, const std::string& identifier,
                                              InstallSession& session) const {
    const NestingGuard nesting(session.depth);
    const std::string name = packageName(package, identifier);
    std::error_code error;
    if (!fs::is_regular_file(package, error)) {
        throw std::runtime_error("The package \"" + package.string() + "\" does not exist or is not a file.");
    }

    // Each extraction gets a folder of its own, so a nested package never replaces the files of
    // the package that holds it, whatever their names.
    const fs::path extraction = session.workspace.newFolder() / name;
    fs::create_directory(extraction);
    requireRoomFor(package, extraction);
    PKZip::ReadZip(package, extraction, true, true);

    const std::size_t installedBefore = session.installed.size();
    const std::vector<fs::path> descriptors = topLevelDescriptors(extraction);
    if (!descriptors.empty()) {
        CommandScript script;
        for (const fs::path& descriptor : descriptors) {
            // Only the descriptor processed last counts, for its script and what it installs.
            session.installed.resize(installedBefore);
            script = descriptorScript(descriptor, session);
        }
        return script;
    }

    const fs::path extensions = m_folders.extensionsFolder();
    if (!fs::is_directory(extensions, error)) {
        throw std::runtime_error("The shared extensions folder \"" + extensions.string() +
                                 "\" does not exist, so \"" + name + "\" cannot be installed.");
    }
    CommandScript script;
    const fs::path installed = extensions / name;
    if (existsHere(installed)) {
        script.append(Command{"/bin/rm", {"-rf", installed.string()}});
    }
    script.append(Command{"/bin/mv", {"-fv", extraction.string(), extensions.string()}});
    session.installed.push_back(installed);
    return script;
}

Outcome PackageInstaller::install(const fs::path& package, const std::string& identifier,
                                  InstallPrompter& prompter) const {
    try {
        // Removed on every way out, once the script has run or failed.
        TemporaryFolder workspace(m_folders.temporary);
        InstallSession session(prompter, workspace);
        const CommandScript script = installScript(package, identifier, session);
        if (session.declined) {
            return Outcome::of(Outcome::Status::Declined,
                               "The installation was declined; nothing was installed.");
        }
        // Create lines alone (every source missing) put nothing in place either.
        if (script.empty() || session.installed.empty()) {
            return Outcome::of(
                Outcome::Status::Failed,
                "The package \"" + package.filename().string() +
                    "\" installs nothing on this machine: none of its files has an installed host "
                    "or a source in the package.");
        }
        if (m_runner == nullptr) {
            return Outcome::of(Outcome::Status::Failed,
                               "No command runner is available to install the package.");
        }

        const RunResult result = m_runner->run(script);
        if (result.cancelled) {
            return Outcome::of(Outcome::Status::Cancelled,
                               "The administrator authentication was cancelled; nothing was installed.");
        }
        std::vector<fs::path> installed;
        for (const fs::path& path : session.installed) {
            if (std::find(installed.begin(), installed.end(), path) == installed.end()) {
                installed.push_back(path);
            }
        }
        // Commands are joined with ";", so the exit status tells only of the last one: what
        // the script was to put in place is looked at as well.
        const auto missing = std::find_if(installed.begin(), installed.end(),
                                          [](const fs::path& path) { return !existsHere(path); });
        if (!result.succeeded() || missing != installed.end()) {
            const fs::path& concerned = missing != installed.end() ? *missing : installed.front();
            std::string message = "Installing \"" + concerned.string() + "\" failed";
            message += ": " + (result.succeeded() ? std::string("it is missing after the install.")
                                                  : result.reason());
            return Outcome::of(Outcome::Status::Failed, message);
        }
        Outcome outcome = Outcome::of(Outcome::Status::Succeeded, "Extension installed successfully");
        outcome.installed = std::move(installed);
        return outcome;
    } catch (const std::exception& error) {
        return Outcome::of(Outcome::Status::Failed, error.what());
    }
}

CommandScript PackageInstaller::descriptorScript(const fs::path& descriptorFile,
                                                 InstallSession& session) const {
    const InstallDescriptor descriptor = readDescriptorFile(descriptorFile);
    // Looked at before the user is asked, so a broken descriptor is never approved in vain.
    if (!descriptor.missing.empty()) {
        throw std::runtime_error(descriptor.missing);
    }
    const std::string& id = descriptor.id;
    const fs::path folder = descriptorFile.parent_path();
    std::vector<FileEntry> entries;
    for (const DescriptorFile& file : descriptor.files) {
        std::string type = toLower(file.fileType);
        if (type.empty()) {
            type = descriptor.defaultFileType.empty() ? "ordinary" : descriptor.defaultFileType;
        }
        if (!equalsIgnoringCase(type, "csxs") && !equalsIgnoringCase(type, "ordinary")) {
            continue;
        }
        FileEntry entry{equalsIgnoringCase(type, "csxs"), file.source, file.destination, file.products, {}};
        entry.sourceItem = sourceInside(folder, entry.source);
        entries.push_back(std::move(entry));
    }

    // One nested package is installed under the descriptor's id. Several would all share that
    // one folder and replace each other, so each then goes under its own package name instead,
    // and two that would still meet in one folder are refused.
    const auto csxsCount =
        std::count_if(entries.begin(), entries.end(), [](const FileEntry& e) { return e.csxs; });
    std::string nestedIdentifier;
    if (csxsCount == 1) {
        nestedIdentifier = id;
        if (!id.empty()) {
            requirePlainName(id, "extension identifier");
        }
    } else if (csxsCount > 1) {
        std::vector<std::string> names;
        for (const FileEntry& entry : entries) {
            if (!entry.csxs) {
                continue;
            }
            const std::string nestedName = packageName(entry.sourceItem, "");
            for (const std::string& other : names) {
                if (equalsIgnoringCase(other, nestedName)) {
                    throw std::runtime_error(
                        "Two packages of the install descriptor would both be installed as \"" + nestedName +
                        "\".");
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
    details.Approved = descriptor.licenseText.empty();
    if (!session.prompter.Approve(details)) {
        session.declined = true;
        return {};
    }

    const DestinationTokens tokens(m_folders);
    CommandScript script;
    for (const FileEntry& entry : entries) {
        if (entry.csxs) {
            script.append(installScript(entry.sourceItem, nestedIdentifier, session));
            continue;
        }
        const bool folderSource = !entry.source.empty() && entry.source.back() == '/';
        for (const AdobeApp& host : readHostCatalogue(m_folders, entry.products)) {
            // A host without a known folder gives its tokens nothing to stand for.
            if (!host.InstallDir) {
                continue;
            }
            const fs::path destination =
                tokens.destination(entry.destination, entry.products, host.InstallDir);
            std::error_code error;
            const bool destinationExists = fs::exists(destination, error);
            if (!destinationExists) {
                script.append(Command{"/bin/mkdir", {"-p", destination.string()}});
            }
            if (!fs::exists(entry.sourceItem, error)) {
                continue;
            }
            const fs::path replaced = destination / entry.sourceItem.filename();
            if (folderSource) {
                // "/." copies the folder's contents into the destination with BSD and GNU cp alike.
                script.append(
                    Command{"/bin/cp", {"-rf", entry.sourceItem.string() + "/.", destination.string()}});
                session.installed.push_back(destination);
                continue;
            }
            // Without the removal, cp would copy a bundle folder into the installed one.
            if (destinationExists && fs::exists(fs::symlink_status(replaced, error))) {
                refuseRemovingAKeyFolder(replaced, m_folders, *host.InstallDir);
                script.append(Command{"/bin/rm", {"-rf", replaced.string()}});
            }
            script.append(Command{"/bin/cp", {"-rf", entry.sourceItem.string(), destination.string()}});
            session.installed.push_back(replaced);
        }
    }
    session.declined = false;
    return script;
}

}  // namespace plugwell
