#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/FixedText.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// One host an extension declares. The versions are for information only.
struct HostApp {
    FixedText<4> AppCode;
    FixedText<11> MinVersion;
    FixedText<11> MaxVersion;
};

// One installed extension, as its CSXS/manifest.xml describes it.
struct AdobeExtension {
    std::string Name;
    std::string Version;
    std::string BundleId;
    std::vector<HostApp> HostApps;
    std::optional<std::filesystem::path> Path;      // the extension's own folder
    ExtensionScope scope = ExtensionScope::System;  // which extensions folder holds it

    // Whether the extension declares the host code (whole code, any letter case).
    bool HasApp(std::string_view code) const;
};

}  // namespace plugwell
