#include "install/DestinationTokens.h"

#include <stdexcept>

#include "install/TokenTable.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

bool groupApplies(TokenGroup group, const std::string& products) {
    switch (group) {
        case TokenGroup::General:
            return true;
        case TokenGroup::Illustrator:
            return products.find("illustrator") != std::string::npos;
        case TokenGroup::InDesign:
            return products.find("indesign") != std::string::npos;
        case TokenGroup::InCopy:
            return products.find("incopy") != std::string::npos;
        case TokenGroup::Photoshop:
            return products.find("photoshop") != std::string::npos;
    }
    return false;
}

std::optional<fs::path> baseFolder(TokenBase base, const WellKnownFolders& folders,
                                   const std::optional<fs::path>& hostFolder) {
    switch (base) {
        case TokenBase::System:
            return folders.system;
        case TokenBase::SharedLibrary:
            return folders.sharedLibrary;
        case TokenBase::Home:
            return folders.home;
        case TokenBase::UserAppData:
            return folders.userAppData;
        case TokenBase::SharedAppData:
            return folders.sharedAppData;
        case TokenBase::UserLibrary:
            return folders.userLibrary;
        case TokenBase::Documents:
            return folders.documents;
        case TokenBase::Desktop:
            return folders.desktop;
        case TokenBase::SharedDocuments:
            return folders.sharedDocuments;
        case TokenBase::Host:
            return hostFolder;
    }
    return std::nullopt;
}

}  // namespace

std::optional<fs::path> tokenFolder(const TokenRow& row, const WellKnownFolders& folders,
                                    const std::optional<fs::path>& hostFolder) {
    std::optional<fs::path> folder = baseFolder(row.base, folders, hostFolder);
    if (folder && !row.child.empty()) {
        *folder /= fs::path(row.child);
    }
    return folder;
}

std::string DestinationTokens::resolve(const std::string& path, const std::optional<fs::path>& hostFolder,
                                       const std::string& products) const {
    std::string working = path;
    const std::string lowered = toLower(products);
    // Rows are in application order and grouped Illustrator, InDesign, InCopy, Photoshop, so one
    // pass in table order applies the groups in the order they are tested.
    for (const TokenRow& row : kTokenTable) {
        if (groupApplies(row.group, lowered)) {
            replaceToken(working, row.token, tokenFolder(row, m_folders, hostFolder));
        }
    }
    return working;
}

void DestinationTokens::replaceToken(std::string& path, std::string_view token,
                                     const std::optional<fs::path>& folder) {
    if (!folder) {
        return;
    }
    const std::size_t position = findIgnoringCase(path, token);
    if (position == std::string::npos) {
        return;
    }
    std::string native = folder->native();
    if (!native.empty() && native.back() == '/') {
        native.pop_back();
    }
    path.replace(position, token.size(), native);
}

fs::path DestinationTokens::destination(const std::string& path, const std::string& products,
                                        const std::optional<fs::path>& hostFolder) const {
    fs::path destination(resolve(path, hostFolder, products));
    // A token left literal at the start (unknown, or a host token without a host) would make the
    // destination relative to whatever folder the privileged shell starts in.
    if (!destination.is_absolute()) {
        throw std::runtime_error("The destination \"" + path + "\" names no folder item: \"" +
                                 destination.string() + "\" is not an absolute path.");
    }
    for (const fs::path& component : destination) {
        if (component == "..") {
            throw std::runtime_error("The destination \"" + path + "\" leads out of its folder with \"..\".");
        }
    }
    return destination;
}

}  // namespace plugwell
