#include <ostream>

#include "cli/Cli.h"
#include "install/AdobeExtensionManager.h"
#include "install/PathRules.h"
#include "platform/PrivilegedRunner.h"

namespace plugwell::cli {
namespace fs = std::filesystem;

namespace {

struct Target {
    std::string name;
    fs::path folder;
};

// By bundle id first, then by the name of a folder (or a link) directly in the extensions folder,
// which also reaches an extension whose manifest cannot be read.
std::optional<Target> find(Context& context, const AdobeExtensionManager& manager,
                           const std::string& wanted) {
    const std::vector<AdobeExtension> extensions = manager.GetExtensions();
    std::vector<const AdobeExtension*> byId;
    for (const AdobeExtension& extension : extensions) {
        if (extension.BundleId == wanted && extension.Path) {
            byId.push_back(&extension);
        }
    }
    if (byId.size() > 1) {
        context.err << "plugwell-cli: several extensions have the bundle id '" << wanted
                    << "'; name the folder to remove instead:\n";
        for (const AdobeExtension* extension : byId) {
            context.err << "  " << extension->Path->filename().string() << '\n';
        }
        return std::nullopt;
    }
    if (byId.size() == 1) {
        return Target{byId.front()->Name, *byId.front()->Path};
    }
    if (isPlainName(wanted)) {
        const fs::path folder = manager.folders().extensionsFolder() / wanted;
        std::error_code error;
        const fs::file_type type = fs::symlink_status(folder, error).type();
        if (type == fs::file_type::directory || type == fs::file_type::symlink) {
            std::string name = wanted;
            for (const AdobeExtension& extension : extensions) {
                if (extension.Path && extension.Path->filename() == wanted && !extension.Name.empty()) {
                    name = extension.Name;
                }
            }
            return Target{name, folder};
        }
    }
    context.err << "plugwell-cli: no extension with the bundle id or folder name '" << wanted << "' in "
                << manager.folders().extensionsFolder().string() << '\n';
    return std::nullopt;
}

}  // namespace

int removeCommand(Context& context) {
    const std::unique_ptr<PrivilegedRunner> runner =
        PrivilegedRunner::create(context.folders, context.executableDir, /*directWhenRoot=*/true);
    AdobeExtensionManager manager(context.folders, runner.get());

    const std::optional<Target> target = find(context, manager, context.options.operands.at(0));
    if (!target) {
        return kFailed;
    }
    if (!context.options.yes &&
        !confirm(context, "Remove " + target->name + " (" + target->folder.string() + ")?")) {
        context.out << "Nothing was removed.\n";
        return kDeclined;
    }

    const Outcome outcome = manager.Remove(target->folder);
    if (outcome.succeeded()) {
        context.out << outcome.message << '\n';
    }
    return reportOutcome(context, outcome);
}

}  // namespace plugwell::cli
