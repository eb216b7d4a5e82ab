#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "catalogue/AdobeApp.h"
#include "platform/WellKnownFolders.h"

namespace plugwell {

// Where a descriptor entry goes on one host, or why it is skipped there.
struct ResolvedDestination {
    std::filesystem::path path;  // absolute, without "." parts or a trailing separator; empty when skipped
    std::string skipReason;      // plain words, to follow "skipped because"; empty when resolved
    bool hostSpecific = false;   // the path lies in the host's folder, so it differs from host to host
    bool skipped() const { return !skipReason.empty(); }
};

// The folder a destination ("$userdatafolder/Scripts") names: its leading location token, any
// letter case, replaced by its folder, the rest taken as folder names below it. General tokens
// always apply; host tokens ("$installfolder", "$presetsfolder") need `host` and apply for the
// product of that host only. An unknown token, a token of another product or one with no folder
// on a Mac, an empty destination or one without a leading token, gives a skip reason. Throws a
// Failure (OutsideConfinement) for a destination that is an absolute path of its own or leads up with "..".
ResolvedDestination resolveDestination(const std::string& destination, const std::optional<AdobeApp>& host,
                                       const WellKnownFolders& folders);

}  // namespace plugwell
