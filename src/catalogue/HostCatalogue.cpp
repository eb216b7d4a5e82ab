#include "catalogue/HostCatalogue.h"

#include <pugixml.hpp>

#include <algorithm>
#include <optional>
#include <stdexcept>

#include "catalogue/HostCodes.h"
#include "platform/Failure.h"
#include "platform/Text.h"

namespace plugwell {
namespace fs = std::filesystem;

namespace {

// Only the products the host table marks as discovered are listed; the other codes CEP knows are
// not looked for.
bool isSupportedHost(std::string_view code) {
    const HostProduct* product = productForCode(code);
    return product != nullptr && product->discovered;
}

// The text of the first element the query matches; nullopt when nothing matches.
// A match without a child node is a broken catalogue file: the caller skips the file.
std::optional<std::string> firstValue(const pugi::xml_document& document, const char* query) {
    const pugi::xpath_node_set matches = document.select_nodes(query);
    if (matches.empty()) {
        return std::nullopt;
    }
    const pugi::xml_node child = matches.first().node().first_child();
    if (!child) {
        throw Failure(Cause::BadPackage, "catalogue value without text");
    }
    return std::string(child.value());
}

std::string productWord(const std::string& specifier) {
    // A specifier without "-" gives an empty product word: only an empty filter selects it.
    const std::size_t dash = specifier.find('-');
    return dash == std::string::npos ? std::string() : toLower(specifier.substr(0, dash));
}

// The display name as one folder name. A Mac shows ":" in a POSIX name as "/", so a "/" in the
// name is stored as ":"; "." and ".." name no folder of their own. A name that is an absolute path
// or holds ".." would otherwise move the host's folder anywhere on the disk.
std::optional<std::string> folderName(const std::string& displayName) {
    if (displayName.empty() || displayName == "." || displayName == "..") {
        return std::nullopt;
    }
    std::string name = displayName;
    std::replace(name.begin(), name.end(), '/', ':');
    return name;
}

std::optional<AdobeApp> readCatalogueFile(const fs::path& file, const std::string& filter,
                                          const WellKnownFolders& folders) {
    pugi::xml_document document;
    // A value of white space alone is still the element's text; indentation around a value is not.
    if (!document.load_file(file.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        return std::nullopt;
    }
    const std::optional<std::string> code = firstValue(document, "//Payload/Data[@key='SAPCode']");
    if (!code || !isSupportedHost(*code)) {
        return std::nullopt;
    }
    AdobeApp app;
    app.signature = *code;
    app.name = firstValue(document, "//Other/Data[@key='DisplayName']").value_or("");
    app.version = firstValue(document, "//Payload/Data[@key='ProductVersion']").value_or("");
    app.product = productWord(firstValue(document, "//Other/Data[@key='Specifier']").value_or(""));
    if (!filter.empty() && toLower(filter) != app.product) {
        return std::nullopt;
    }
    // The applications folder of the system volume (the parent of the system folder). A host
    // without a display name gets no folder: nothing may be installed into the applications
    // folder itself on its behalf.
    if (const std::optional<std::string> name = folderName(app.name)) {
        app.installDir = folders.system.parent_path() / folders.applications.filename() / *name;
    }
    return app;
}

}  // namespace

std::vector<AdobeApp> readHostCatalogue(const WellKnownFolders& folders, const std::string& filter) {
    std::vector<AdobeApp> result;
    const fs::path catalogue = folders.catalogueFolder();
    std::error_code error;
    if (!fs::is_directory(catalogue.parent_path(), error) || !fs::is_directory(catalogue, error)) {
        return result;
    }
    for (fs::directory_iterator it(catalogue, error), end; !error && it != end; it.increment(error)) {
        const fs::path& file = it->path();
        if (!endsWithIgnoringCase(file.filename().string(), ".xml")) {
            continue;
        }
        try {
            if (std::optional<AdobeApp> app = readCatalogueFile(file, filter, folders)) {
                result.push_back(std::move(*app));
            }
        } catch (const std::exception&) {
            // An unreadable or broken catalogue file is skipped without a word.
        }
    }
    return result;
}

}  // namespace plugwell
