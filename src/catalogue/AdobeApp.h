#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plugwell {

// One installed host application, as its catalogue file describes it.
struct AdobeApp {
    std::string Version;                            // ProductVersion
    std::string Name;                               // DisplayName
    std::string Signature;                          // SAPCode, e.g. "PHXS"
    std::optional<std::filesystem::path> InstallDir;  // <applications>/<Name>; need not exist
    std::string Product;                            // lower-case Specifier up to its first "-"
};

}  // namespace plugwell
