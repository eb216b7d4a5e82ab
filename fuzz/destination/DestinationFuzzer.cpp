// libFuzzer over descriptor reading, destination tokens and confinement. Each input is an install
// descriptor; every <file> entry's destination is resolved for hosts of every product (and for
// none), and the item it would place is put to the confinement rule, in a sandbox machine made
// once per process. What must hold:
// - reading ends in a descriptor or a BadPackage failure, resolving in a path, a skip or an
//   OutsideConfinement failure, confinement in silence or an OutsideConfinement failure;
// - a resolved destination is a full path without "." or ".." parts or a trailing separator, lies
//   under the sandbox root given, and under the host's folder when it says it is host-specific;
// - an item confinement accepts lies under the sandbox root, passes through no link, is none of
//   the folders the system, the user or the host stands on (nor holds one), and is not inside an
//   application bundle. Names compare as ASCII letters without case, which a Mac's disk also does,
//   so no accepted item is misjudged.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "../support/FuzzSupport.h"
#include "catalogue/AdobeApp.h"
#include "install/Confinement.h"
#include "install/DescriptorReader.h"
#include "install/DestinationTokens.h"
#include "platform/Failure.h"
#include "platform/TemporaryFolder.h"
#include "platform/Text.h"
#include "platform/WellKnownFolders.h"

namespace {
namespace fs = std::filesystem;
using namespace plugwell;
using fuzz::finding;

constexpr std::size_t kMostEntries = 12;
constexpr const char* kDescriptorName = "fuzzed.mxi";

AdobeApp host(const WellKnownFolders& folders, const char* code, const char* name, const char* product,
              bool withFolder = true) {
    AdobeApp app{"25.0", name, code, std::nullopt, product};
    if (withFolder) {
        app.installDir = folders.applications / name;
        fs::create_directories(*app.installDir / (std::string(name) + ".app") / "Contents");
        fs::create_directories(*app.installDir / "Presets" / "Scripts");
    }
    return app;
}

// A sandbox machine: the well-known folders, an installed extension, host folders holding their
// application bundles, and links that lead out of the root and back into it.
struct Machine {
    Machine()
        : temporary(fs::temp_directory_path()), folders(WellKnownFolders::forRoot(temporary.path() / "mac")) {
        for (const fs::path& folder :
             {folders.system, folders.sharedAppData, folders.userAppData, folders.documents, folders.desktop,
              folders.home / "Downloads", folders.sharedDocuments, folders.userLibrary / "Preferences",
              folders.sharedLibrary / "Preferences", folders.catalogueFolder(),
              folders.extensionsFolder() / "com.example.installed" / "CSXS",
              folders.userExtensionsFolder() / "com.example.mine" / "CSXS", temporary.path() / "outside"}) {
            fs::create_directories(folder);
        }
        fs::create_directory_symlink(temporary.path() / "outside", folders.documents / "Outside");
        fs::create_directory_symlink(folders.userAppData, folders.desktop / "Loop");
        fs::create_directory_symlink("../..", folders.sharedAppData / "Adobe" / "Up");
        hosts = {std::nullopt,
                 host(folders, "PHXS", "Adobe Photoshop 2024", "photoshop"),
                 host(folders, "ILST", "Adobe Illustrator 2024", "illustrator"),
                 host(folders, "IDSN", "Adobe InDesign 2024", "indesign"),
                 host(folders, "AICY", "Adobe InCopy 2024", "incopy"),
                 host(folders, "AEFT", "Adobe After Effects 2024", "aftereffects"),
                 host(folders, "PHSP", "Adobe Photoshop 2023", "photoshop", false)};
    }
    TemporaryFolder temporary;
    WellKnownFolders folders;
    std::vector<std::optional<AdobeApp>> hosts;
};

std::vector<std::string> names(const fs::path& path) {
    std::vector<std::string> result;
    for (const fs::path& part : path) {
        if (!part.empty() && part != "/") {
            result.push_back(part.string());
        }
    }
    return result;
}

// Whether `path` is `folder` or lies below it, by names exactly (the sandbox's own folders).
bool isUnder(const fs::path& path, const fs::path& folder) {
    const std::vector<std::string> inner = names(path);
    const std::vector<std::string> outer = names(folder);
    return path.is_absolute() && outer.size() <= inner.size() &&
           std::equal(outer.begin(), outer.end(), inner.begin());
}

// The same with ASCII letters compared without case.
bool isUnderIgnoringCase(const fs::path& path, const fs::path& folder) {
    const std::vector<std::string> inner = names(path);
    const std::vector<std::string> outer = names(folder);
    return path.is_absolute() && outer.size() <= inner.size() &&
           std::equal(outer.begin(), outer.end(), inner.begin(),
                      [](const std::string& a, const std::string& b) { return equalsIgnoringCase(a, b); });
}

void checkResolved(const ResolvedDestination& resolved, const std::string& destination,
                   const std::optional<AdobeApp>& app, const WellKnownFolders& folders) {
    const fs::path& path = resolved.path;
    const std::string says = "\"" + destination + "\" resolves to \"" + path.string() + "\"";
    if (!path.is_absolute() || path.lexically_normal() != path || !path.has_filename()) {
        finding(says + ", which is not a full path in its plain form");
    }
    if (!isUnder(path, folders.root)) {
        finding(says + ", outside the root \"" + folders.root.string() + "\"");
    }
    if (resolved.hostSpecific && (!app || !app->installDir || !isUnder(path, *app->installDir))) {
        finding(says + ", host-specific but outside the host's folder");
    }
}

void checkAccepted(const fs::path& destination, const fs::path& item, const WellKnownFolders& folders,
                   const std::optional<fs::path>& hostFolder) {
    const std::string says = "confinement accepts \"" + item.string() + "\"";
    if (!isUnder(item, folders.root) || !isUnder(destination, folders.root)) {
        finding(says + " in \"" + destination.string() + "\", outside the root \"" + folders.root.string() +
                "\"");
    }
    for (const fs::path* path : {&destination, &item}) {
        fs::path walked = folders.root;
        const std::vector<std::string> parts = names(*path);
        for (std::size_t i = names(folders.root).size(); i < parts.size(); ++i) {
            walked /= parts[i];
            std::error_code error;
            if (fs::is_symlink(fs::symlink_status(walked, error))) {
                finding(says + ", reached through the link \"" + walked.string() + "\"");
            }
        }
    }
    std::vector<fs::path> keys = {folders.root,
                                  folders.system,
                                  folders.sharedLibrary,
                                  folders.sharedAppData,
                                  folders.applications,
                                  folders.home,
                                  folders.userLibrary,
                                  folders.userAppData,
                                  folders.documents,
                                  folders.desktop,
                                  folders.home / "Downloads",
                                  folders.sharedDocuments,
                                  folders.catalogueFolder(),
                                  folders.extensionsFolder(),
                                  folders.userExtensionsFolder()};
    if (hostFolder) {
        keys.push_back(*hostFolder);
    }
    for (const fs::path& key : keys) {
        if (isUnderIgnoringCase(key, item)) {
            finding(says + ", which is or holds \"" + key.string() + "\"");
        }
    }
    for (fs::path folder = item.parent_path(); isUnder(folder, folders.root) && folder != folders.root;
         folder = folder.parent_path()) {
        if (endsWithIgnoringCase(folder.filename().string(), ".app")) {
            finding(says + ", inside the application bundle \"" + folder.string() + "\"");
        }
    }
}

// The name an entry's source gives the item it places.
fs::path itemName(const std::string& source) {
    const fs::path name = fs::path(source).filename();
    return name.empty() || name == "." || name == ".." ? fs::path("payload") : name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Machine machine;
    const WellKnownFolders& folders = machine.folders;
    InstallDescriptor descriptor;
    try {
        descriptor = readDescriptor(fuzz::asText(data, size), kDescriptorName);
    } catch (const Failure& failure) {
        if (failure.cause() != Cause::BadPackage) {
            finding(std::string("reading ends in an unexpected failure: ") + failure.what());
        }
        return 0;
    }
    const std::size_t count = std::min(descriptor.files.size(), kMostEntries);
    for (std::size_t i = 0; i < count; ++i) {
        const DescriptorFile& file = descriptor.files[i];
        (void)entryKind(file, descriptor.defaultFileType);
        // A path outside every host's folder is judged alike for all hosts that have one: it is
        // put to the rule once without a host and once with the first.
        bool judgedWithHost = false;
        for (const std::optional<AdobeApp>& app : machine.hosts) {
            ResolvedDestination resolved;
            try {
                resolved = resolveDestination(file.destination, app, folders);
            } catch (const Failure& failure) {
                if (failure.cause() != Cause::OutsideConfinement) {
                    finding(std::string("resolving ends in an unexpected failure: ") + failure.what());
                }
                continue;
            }
            if (resolved.skipped()) {
                continue;
            }
            checkResolved(resolved, file.destination, app, folders);
            const std::optional<fs::path> hostFolder = app ? app->installDir : std::nullopt;
            if (hostFolder && !resolved.hostSpecific && std::exchange(judgedWithHost, true)) {
                continue;
            }
            const fs::path item = resolved.path / itemName(file.source);
            try {
                requireConfined(resolved.path, item, folders, hostFolder, kDescriptorName);
            } catch (const Failure& failure) {
                if (failure.cause() != Cause::OutsideConfinement) {
                    finding(std::string("confinement ends in an unexpected failure: ") + failure.what());
                }
                continue;
            }
            checkAccepted(resolved.path, item, folders, hostFolder);
        }
    }
    return 0;
}
