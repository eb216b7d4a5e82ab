#include "catalogue/CepVersions.h"

#include <charconv>

#include "catalogue/Compatibility.h"
#include "catalogue/HostCodes.h"
#include "platform/Text.h"

namespace plugwell {

namespace {

// From this host version on (until the product's next row) the host runs `cep`; "" where the
// documents name the release but not its CEP version.
struct CepRow {
    std::string_view code;  // the product's main code (catalogue/HostCodes)
    std::string_view firstVersion;
    std::string_view cep;
};

// Sources, "Applications Integrated with CEP" tables of Adobe's CEP-Resources repository:
// - CC to CC 2019 (CEP 4 to 9): "CEP 9.0 HTML Extension Cookbook" (CEP_9.x/Documentation). Its
//   Premiere Pro CC 2019 cell reads "23 (CEP 9)"; the later Cookbooks give 13, taken here.
// - CC 2019 to FY2024 (CEP 9 to 12): "CEP 12 HTML Extension Cookbook" (CEP_12.x/Documentation),
//   checked against "CEP 11.1 HTML Extension Cookbook". Where the two differ (Dreamweaver: CEP 11
//   from 21.2.0 in the CEP 12 book, from 22.0 in the CEP 11.1 book) the later version is taken,
//   so a host is never said to run a CEP it may not.
// Cells the tables leave blank or "TBD" give no row; a blank cell between known ones gives a row
// with no CEP, so the known row before it does not stretch over it.
constexpr CepRow kCepRows[] = {
    {"PHSP", "14", "4"},     {"PHSP", "15", "5"},      {"PHSP", "16", "6"},     {"PHSP", "17.0.2", "7"},
    {"PHSP", "19", "8"},     {"PHSP", "20", "9"},      {"PHSP", "22.0", "10"},  {"PHSP", "23.0", "11"},
    {"PHSP", "25.12", "12"},  //
    {"IDSN", "9", "4"},      {"IDSN", "10", "5"},      {"IDSN", "11", "6"},     {"IDSN", "12", "7"},
    {"IDSN", "13", "8"},     {"IDSN", "14", "9"},      {"IDSN", "16.0", "10"},  {"IDSN", "16.3", "11"},
    {"AICY", "9", "4"},      {"AICY", "10", "5"},      {"AICY", "11", "6"},     {"AICY", "12", "7"},
    {"AICY", "13", "8"},     {"AICY", "14", "9"},      {"AICY", "16.0", "10"},  {"AICY", "16.3", "11"},
    {"ILST", "17", "4"},     {"ILST", "18", "5"},      {"ILST", "19", "6"},     {"ILST", "20", "7"},
    {"ILST", "22", "8"},     {"ILST", "23", "9"},      {"ILST", "25.0", "10"},  {"ILST", "25.3", "11"},
    {"PPRO", "7", "4"},      {"PPRO", "8", ""},        {"PPRO", "10.3", "6"},   {"PPRO", "12", "8"},
    {"PPRO", "13", "9"},     {"PPRO", "14.4", "10"},   {"PPRO", "15.4", "11"},  {"PPRO", "25.0", "12"},
    {"PRLD", "2", "4"},      {"PRLD", "3", ""},        {"PRLD", "5.0.1", "6"},  {"PRLD", "6", "7"},
    {"PRLD", "7", "8"},      {"PRLD", "8", "9"},       {"PRLD", "10.0", "10"},  {"PRLD", "10.1", "11"},
    {"AEFT", "13.8.1", "6"}, {"AEFT", "15", "8"},      {"AEFT", "16", "9"},     {"AEFT", "17.1.4", "10"},
    {"AEFT", "18.4", "11"},  {"AEFT", "25.0", "12"},  //
    {"FLPR", "14", "5"},     {"FLPR", "15", "6"},      {"FLPR", "15.2", "6.1"}, {"FLPR", "18", "8"},
    {"FLPR", "19", "9"},     {"FLPR", "21.0", "10"},   {"FLPR", "22.0", "11"},  //
    {"AUDT", "9.2.1", "6"},  {"AUDT", "11", ""},       {"AUDT", "12", "9"},     {"AUDT", "13.0.10", "10"},
    {"AUDT", "14.4", "11"},  {"AUDT", "25.0", "12"},  //
    {"DRWV", "13", "4"},     {"DRWV", "15", "5"},      {"DRWV", "16", "6"},     {"DRWV", "17", "6.1"},
    {"DRWV", "18", "8"},     {"DRWV", "19", "9"},      {"DRWV", "21.0", "10"},  {"DRWV", "22.0", "11"},
    {"KBRG", "8", "8"},      {"KBRG", "9", "9"},       {"KBRG", "11.0", "10"},  {"KBRG", "12.0", "11"},
    {"RUSH", "1", "9"},      {"RUSH", "1.5.29", "10"}, {"RUSH", "2.1", "11"},
};

// The main code of the product the host code names, in the table's terms.
std::string_view mainCodeOf(std::string_view hostCode) {
    const HostProduct* product = productForCode(trim(hostCode));
    return product != nullptr ? product->mainCode() : std::string_view();
}

}  // namespace

std::optional<std::string> cepVersionOf(std::string_view hostCode, std::string_view hostVersion) {
    const std::string_view code = mainCodeOf(hostCode);
    if (code.empty() || trim(hostVersion).empty()) {
        return std::nullopt;
    }
    // Rows of one product are in version order: the last one the version reaches decides.
    const CepRow* found = nullptr;
    for (const CepRow& row : kCepRows) {
        if (row.code == code && compareVersions(hostVersion, row.firstVersion) >= 0) {
            found = &row;
        }
    }
    if (found == nullptr || found->cep.empty()) {
        return std::nullopt;
    }
    return std::string(found->cep);
}

std::optional<std::string> firstHostVersionWithCep(std::string_view hostCode, int major) {
    const std::string_view code = mainCodeOf(hostCode);
    for (const CepRow& row : kCepRows) {
        if (row.code == code && !row.cep.empty() && cepMajor(row.cep).value_or(0) >= major) {
            return std::string(row.firstVersion);
        }
    }
    return std::nullopt;
}

std::optional<int> cepMajor(std::string_view version) {
    const std::string text = trim(version);
    int major = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), major);
    if (error != std::errc() || end == text.data() || major < 0) {
        return std::nullopt;
    }
    return major;
}

}  // namespace plugwell
