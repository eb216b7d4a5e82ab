#include "install/DestinationTokens.h"

#include <algorithm>

#include "catalogue/HostCodes.h"
#include "install/TokenTable.h"
#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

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

// The group of the host's product, by its code (PHSP and PHXS are both Photoshop).
std::optional<TokenGroup> hostGroup(const AdobeApp& host) {
    const HostProduct* product = productForCode(host.signature);
    if (product == nullptr) {
        return std::nullopt;
    }
    for (const TokenGroup group : kHostGroups) {
        if (product->word == groupProduct(group)) {
            return group;
        }
    }
    return std::nullopt;
}

std::string_view groupName(TokenGroup group) {
    const HostProduct* product = productForWord(groupProduct(group));
    return product != nullptr ? product->name : "the host application";
}

const TokenRow* findRow(std::string_view token) {
    for (const TokenRow& row : kTokenTable) {
        if (equalsIgnoringCase(row.token, token)) {
            return &row;
        }
    }
    for (const TokenRow& row : kMoreTokens) {
        if (equalsIgnoringCase(row.token, token)) {
            return &row;
        }
    }
    return nullptr;
}

ResolvedDestination skip(std::string reason) {
    ResolvedDestination result;
    result.skipReason = std::move(reason);
    return result;
}

// Why a token gives no folder on this host.
std::string unresolvedReason(std::string_view token, const TokenRow* row,
                             const std::optional<AdobeApp>& host) {
    std::string quoted(1, '"');
    quoted.append(token).push_back('"');
    if (row == nullptr) {
        for (const UnplacedToken& unplaced : kUnplacedTokens) {
            if (equalsIgnoringCase(unplaced.token, token)) {
                return "its destination " + quoted + " is " + std::string(unplaced.why) +
                       "; Plugwell has no folder for it on a Mac";
            }
        }
        return "its destination uses the location " + quoted + ", which Plugwell does not know";
    }
    if (!host) {
        return "its destination " + quoted + " is a folder of " + std::string(groupName(row->group)) +
               ", and no such application is installed";
    }
    if (row->base == TokenBase::Host && !host->installDir) {
        return host->name.empty() ? "the host it is meant for has no known folder"
                                  : host->name + " has no known folder";
    }
    return "its destination " + quoted + " is a folder of " + std::string(groupName(row->group)) +
           ", not of " + (host->name.empty() ? host->signature : host->name);
}

}  // namespace

ResolvedDestination resolveDestination(const std::string& destination, const std::optional<AdobeApp>& host,
                                       const WellKnownFolders& folders) {
    const std::string text = trim(destination);
    if (text.empty()) {
        return skip("it names no destination folder");
    }
    if (text.front() == '/') {
        throw Failure(Cause::OutsideConfinement,
                      "The destination \"" + destination +
                          "\" is a path of its own; a package may only name folders through "
                          "locations such as $userdatafolder.");
    }
    if (text.front() != '$') {
        return skip("its destination \"" + destination +
                    "\" does not start with a location such as $userdatafolder");
    }
    const std::size_t slash = text.find('/');
    const std::string token = text.substr(0, slash);
    const TokenRow* row = findRow(token);
    const std::optional<TokenGroup> group = host ? hostGroup(*host) : std::nullopt;
    const bool applies = row != nullptr && (row->group == TokenGroup::General || row->group == group);
    const std::optional<fs::path> hostFolder = host ? host->installDir : std::nullopt;
    const std::optional<fs::path> base = applies ? tokenFolder(*row, folders, hostFolder) : std::nullopt;
    if (!base) {
        return skip(unresolvedReason(token, row, host));
    }

    ResolvedDestination result;
    result.hostSpecific = row->base == TokenBase::Host;
    fs::path path = *base;
    // Split by hand: as a path, "//Scripts" would be a full path of its own and replace the base.
    const std::string rest = slash == std::string::npos ? std::string() : text.substr(slash + 1);
    for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t end = std::min(rest.find('/', start), rest.size());
        const std::string name = rest.substr(start, end - start);
        start = end + 1;
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            throw Failure(Cause::OutsideConfinement,
                          "The destination \"" + destination + "\" leads out of its folder with \"..\".");
        }
        if (name.front() == '$') {
            std::string reason = "its destination \"" + destination;
            reason += "\" holds a second location, \"" + name + "\"";
            return skip(reason);
        }
        path /= name;
    }
    path = path.lexically_normal();
    if (!path.has_filename()) {
        path = path.parent_path();
    }
    if (!path.is_absolute()) {
        throw Failure(Cause::OutsideConfinement,
                      "The destination \"" + destination + "\" names no folder on this machine.");
    }
    result.path = std::move(path);
    return result;
}

std::optional<fs::path> tokenFolder(const TokenRow& row, const WellKnownFolders& folders,
                                    const std::optional<fs::path>& hostFolder) {
    std::optional<fs::path> folder = baseFolder(row.base, folders, hostFolder);
    if (folder && !row.child.empty()) {
        *folder /= fs::path(row.child);
    }
    return folder;
}

}  // namespace plugwell
