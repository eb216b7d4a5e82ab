#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/WellKnownFolders.h"

namespace plugwell {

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
