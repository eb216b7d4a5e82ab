#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace plugwell {

// One installed host application, as its catalogue file describes it.
struct AdobeApp {
    std::string version;                              // ProductVersion
    std::string name;                                 // DisplayName
    std::string signature;                            // SAPCode, e.g. "PHXS"
    std::optional<std::filesystem::path> installDir;  // <applications>/<Name>; need not exist
    std::string product;                              // lower-case Specifier up to its first "-"
};

}  // namespace plugwell
