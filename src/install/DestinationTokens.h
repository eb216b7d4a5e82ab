#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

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
// on a Mac, an empty destination or one without a leading token, gives a skip reason. Throws
// std::runtime_error for a destination that is an absolute path of its own or leads up with "..".
ResolvedDestination resolveDestination(const std::string& destination, const std::optional<AdobeApp>& host,
                                       const WellKnownFolders& folders);

// Turns a descriptor's destination with tokens ("$userdatafolder/Scripts") into a folder.
class DestinationTokens {
public:
    explicit DestinationTokens(const WellKnownFolders& folders) : m_folders(folders) {}

    // Every token of the general group and of the groups the products text names, replaced by
    // its folder; a host token without a host folder stays literal.
    std::string resolve(const std::string& path, const std::optional<std::filesystem::path>& hostFolder,
                        const std::string& products) const;
    // The resolved destination; throws std::runtime_error when it is not absolute or holds "..".
    std::filesystem::path destination(const std::string& path, const std::string& products,
                                      const std::optional<std::filesystem::path>& hostFolder) const;

    // Replaces the first occurrence of the token (any letter case) by the folder, without a
    // trailing separator; nothing for no folder.
    static void replaceToken(std::string& path, std::string_view token,
                             const std::optional<std::filesystem::path>& folder);

private:
    const WellKnownFolders& m_folders;
};

}  // namespace plugwell
