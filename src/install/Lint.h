#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace plugwell {

// One thing a panel's developer should fix before packing: where, what, and how.
struct LintFinding {
    std::string code;     // "link", "bundle-id", "unknown-host-code", ... stable for scripts
    std::string file;     // '/'-separated from the extension's folder
    std::string message;  // plain words
    std::string fix;      // plain words
};

struct LintReport {
    std::vector<LintFinding> findings;  // empty: clean
};

// What keeps an extension folder from packing into a package that hosts load: items a package
// cannot hold (links, names with control characters), and the manifest's faults as the load
// model judges them (a missing bundle id or version, malformed host ranges, host codes CEP does
// not know, a RequiredRuntime no host it names can run, files it points to that are missing,
// '#' in names). Raises a Failure when `folder` is not a readable folder.
LintReport lintFolder(const std::filesystem::path& folder);

// The same for a package, unpacked into a private folder under `temporary` first.
LintReport lintPackage(const std::filesystem::path& package, const std::filesystem::path& temporary);

}  // namespace plugwell
