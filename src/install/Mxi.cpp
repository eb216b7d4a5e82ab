#include <pugixml.hpp>

#include <algorithm>
#include <stdexcept>

#include "install/AdobeExtensionManager.h"
#include "install/PathRules.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

struct FileEntry {
    bool csxs = false;
    std::string source;
    std::string destination;
    std::string products;
    fs::path sourceItem;  // checked to lie inside the descriptor's folder
};

pugi::xml_node requiredElement(const pugi::xml_document& document, const char* name,
                               const fs::path& descriptor) {
    const pugi::xml_node element = document.select_node((std::string("//") + name).c_str()).node();
    if (!element) {
        throw std::runtime_error("The install descriptor \"" + descriptor.filename().string() +
                                 "\" has no <" + name + "> element.");
    }
    return element;
}

bool isBlank(const char* text) {
    return std::string_view(text).find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The text of an element is its first child node. White space that merely indents a later
// character-data section is skipped: taken as the whole text, it would hide the license the
// user is asked to approve.
std::string requiredText(const pugi::xml_document& document, const char* name, const fs::path& descriptor) {
    pugi::xml_node child = requiredElement(document, name, descriptor).first_child();
    if (!child) {
        throw std::runtime_error("The <" + std::string(name) + "> element of the install descriptor \"" +
                                 descriptor.filename().string() + "\" has no text.");
    }
    while (child.type() == pugi::node_pcdata && isBlank(child.value()) && child.next_sibling()) {
        child = child.next_sibling();
    }
    return child.value();
}

std::string attribute(const pugi::xml_node& node, const char* name) {
    return node.attribute(name).value();
}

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

CommandScript AdobeExtensionManager::processMXI(const fs::path& descriptor, InstallSession& session) const {
    pugi::xml_document document;
    // White-space text is kept so that an element holding only white space still has its text.
    const pugi::xml_parse_result parsed =
        document.load_file(descriptor.c_str(), pugi::parse_default | pugi::parse_ws_pcdata);
    if (!parsed) {
        throw std::runtime_error(parsed.description());
    }
    const pugi::xml_node root = document.document_element();
    const std::string id = attribute(root, "id");
    const std::string name = attribute(root, "name");
    const std::string version = attribute(root, "version");
    const std::string author = attribute(requiredElement(document, "author", descriptor), "name");
    const std::string description = requiredText(document, "description", descriptor);
    const std::string licenseText = requiredText(document, "license-agreement", descriptor);
    // Looked for before the user is asked, so a broken descriptor is never approved in vain.
    const std::string defaultType =
        attribute(requiredElement(document, "files", descriptor), "default-file-type");

    const fs::path folder = descriptor.parent_path();
    std::vector<FileEntry> entries;
    for (const pugi::xpath_node& match : document.select_nodes("//files/file")) {
        const pugi::xml_node file = match.node();
        std::string type = toLower(attribute(file, "file-type"));
        if (type.empty()) {
            type = defaultType.empty() ? "ordinary" : defaultType;
        }
        if (!equalsIgnoringCase(type, "csxs") && !equalsIgnoringCase(type, "ordinary")) {
            continue;
        }
        FileEntry entry{equalsIgnoringCase(type, "csxs"),
                        attribute(file, "source"),
                        attribute(file, "destination"),
                        attribute(file, "products"),
                        {}};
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
    details.title = name + " v" + version;
    details.name = details.title;
    details.author = author;
    details.description = description;
    details.licenseText = licenseText;
    details.Approved = licenseText.empty();
    if (!session.prompter.Approve(details)) {
        session.declined = true;
        return {};
    }

    CommandScript script;
    for (const FileEntry& entry : entries) {
        if (entry.csxs) {
            script.append(InstallScript(entry.sourceItem, nestedIdentifier, session));
            continue;
        }
        const bool folderSource = !entry.source.empty() && entry.source.back() == '/';
        for (const AdobeApp& host : GetApplications(entry.products)) {
            // A host without a known folder gives its tokens nothing to stand for.
            if (!host.InstallDir) {
                continue;
            }
            const fs::path destination = getDestination(entry.destination, entry.products, host.InstallDir);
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
                refuseRemovingAKeyFolder(replaced, folders(), *host.InstallDir);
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
