#include "catalogue/HostCodes.h"

#include <algorithm>

#include "platform/Text.h"

namespace plugwell {

namespace {

// Codes and names: the CEP HTML Extension Cookbook's "Applications Integrated with CEP" table (CEP 12)
// unless a row says otherwise. Product words: the host catalogue's Specifier up to its first "-".
// Older words: the product names of Extension Manager's MXI descriptor format. `discovered`: the
// hosts Plugwell looks for; the others are known by their codes only.
constexpr std::array<HostProduct, 17> kHostProducts = {{
    // Cookbook: "PHSP/PHXS", one product under two codes.
    {.codes = {"PHSP", "PHXS"}, .name = "Photoshop", .word = "photoshop", .discovered = true},
    {.codes = {"ILST"}, .name = "Illustrator", .word = "illustrator", .discovered = true},
    {.codes = {"IDSN"}, .name = "InDesign", .word = "indesign", .discovered = true},
    {.codes = {"AICY"}, .name = "InCopy", .word = "incopy", .discovered = true},
    {.codes = {"PPRO"},
     .name = "Premiere Pro",
     .word = "premierepro",
     .oldWords = {"premiere"},
     .discovered = true},
    {.codes = {"PRLD"}, .name = "Prelude", .word = "prelude", .discovered = true},
    {.codes = {"AEFT"}, .name = "After Effects", .word = "aftereffects", .discovered = true},
    // Cookbook (CEP 9): "Animate (Flash Pro)".
    {.codes = {"FLPR"},
     .name = "Animate",
     .word = "animate",
     .oldWords = {"flash", "flashpro", "flashprofessional"},
     .discovered = true},
    {.codes = {"AUDT"}, .name = "Audition", .word = "audition", .discovered = true},
    {.codes = {"DRWV"}, .name = "Dreamweaver", .word = "dreamweaver", .discovered = true},
    // Cookbook (CEP 9) only: later tables leave Muse out.
    {.codes = {"MUSE"}, .name = "Muse", .word = "muse", .discovered = true},
    {.codes = {"KBRG"}, .name = "Bridge", .word = "bridge", .oldWords = {"adobebridge"}, .discovered = true},
    {.codes = {"RUSH"},
     .name = "Premiere Rush",
     .word = "premiererush",
     .oldWords = {"rush"},
     .discovered = true},
    // The Cookbook's example manifest HostList (Extension Manifest section) names LTRM and DEMO.
    {.codes = {"LTRM"}, .name = "Lightroom Classic", .word = "lightroomclassic"},
    {.codes = {"DEMO"}, .name = "Demo host", .word = "demo"},
    // No Cookbook table lists these two: the codes Media Encoder's and Character Animator's own
    // CEP panels declare.
    {.codes = {"AME"}, .name = "Media Encoder", .word = "mediaencoder"},
    {.codes = {"CHAR"}, .name = "Character Animator", .word = "characteranimator"},
}};

}  // namespace

bool HostProduct::hasCode(std::string_view code) const {
    return std::any_of(codes.begin(), codes.end(),
                       [&](std::string_view own) { return !own.empty() && equalsIgnoringCase(own, code); });
}

std::span<const HostProduct> hostProducts() {
    return kHostProducts;
}

const HostProduct* productForCode(std::string_view code) {
    for (const HostProduct& product : kHostProducts) {
        if (product.hasCode(code)) {
            return &product;
        }
    }
    return nullptr;
}

std::string normalProduct(std::string_view product) {
    std::string word;
    for (const char c : toLower(product)) {
        if (c != ' ' && c != '\t' && c != '-' && c != '_') {
            word += c;
        }
    }
    if (word.size() > 2 && (word.ends_with("32") || word.ends_with("64"))) {
        word.resize(word.size() - 2);
    }
    if (word.empty()) {
        return word;  // never one of the empty pads of a short list of older words
    }
    for (const HostProduct& known : kHostProducts) {
        if (std::find(known.oldWords.begin(), known.oldWords.end(), word) != known.oldWords.end()) {
            return std::string(known.word);
        }
    }
    return word;
}

const HostProduct* productForWord(std::string_view product) {
    const std::string word = normalProduct(product);
    if (word.empty()) {
        return nullptr;
    }
    for (const HostProduct& known : kHostProducts) {
        if (known.word == word) {
            return &known;
        }
    }
    return nullptr;
}

}  // namespace plugwell
