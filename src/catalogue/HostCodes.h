#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace plugwell {

// One product that hosts CEP extensions: the codes a manifest's HostList and a host's catalogue
// file use for it, and the words people and descriptors name it by. Every fact about which code or
// word means which product lives in this one table.
struct HostProduct {
    std::array<std::string_view, 2> codes;       // the main code first; "" pads
    std::string_view name;                       // as users know it: "Photoshop"
    std::string_view word;                       // product word in normal form: "photoshop"
    std::array<std::string_view, 3> oldWords{};  // older words for it, normal form; "" pads
    bool discovered = false;                     // host discovery lists its installations

    std::string_view mainCode() const { return codes[0]; }
    // Whether the code is one of this product's (whole code, any letter case).
    bool hasCode(std::string_view code) const;
};

// Every product CEP knows.
std::span<const HostProduct> hostProducts();

// The product of a host code (whole code, any letter case); none when CEP does not know the code.
const HostProduct* productForCode(std::string_view code);

// A product name in one form: lower case, without blanks, dashes or underscores, without a
// trailing "32" or "64" (the Windows builds of one product), and an older word taken to today's
// ("premiere" is "premierepro", "flash" is "animate").
std::string normalProduct(std::string_view product);

// The product a name means, in any form normalProduct accepts ("Photoshop", "Flash Pro");
// none when it names no product CEP knows.
const HostProduct* productForWord(std::string_view product);

}  // namespace plugwell
