#include "install/InstallPlan.h"

namespace plugwell {

VersionChange PlannedExtension::change() const {
    if (judged) {
        return *judged;
    }
    return versionChange(installed ? std::optional(installed->version) : std::nullopt, manifest.version);
}

std::string PlannedExtension::displayName() const {
    return manifest.name.empty() ? manifest.bundleId : manifest.name;
}

}  // namespace plugwell
