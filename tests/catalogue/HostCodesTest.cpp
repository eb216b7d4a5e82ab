#include <gtest/gtest.h>

#include <set>
#include <string>

#include "catalogue/HostCodes.h"

namespace plugwell {
namespace {

struct NameCase {
    const char* text;
    const char* product;  // main code of the product it names, "" for none
};

void PrintTo(const NameCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" -> " << (*c.product ? c.product : "none");
}

std::string mainCode(const HostProduct* product) {
    return product == nullptr ? std::string() : std::string(product->mainCode());
}

class HostCodeTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(HostCodeTest, NamesAProductByWholeCodeInAnyLetterCase) {
    EXPECT_EQ(mainCode(productForCode(GetParam().text)), GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(Codes, HostCodeTest,
                         ::testing::Values(NameCase{"PHXS", "PHSP"}, NameCase{"phsp", "PHSP"},
                                           NameCase{"IlSt", "ILST"}, NameCase{"AME", "AME"},
                                           NameCase{"ltrm", "LTRM"}, NameCase{"CHAR", "CHAR"},
                                           NameCase{"DEMO", "DEMO"},
                                           NameCase{"AEFX", ""},  // close, but no code CEP knows
                                           NameCase{"PHX", ""}, NameCase{"PHXSX", ""}, NameCase{"", ""}));

class ProductWordTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ProductWordTest, NamesAProductByTodaysWordOrAnOlderOne) {
    EXPECT_EQ(mainCode(productForWord(GetParam().text)), GetParam().product);
}

INSTANTIATE_TEST_SUITE_P(
    Words, ProductWordTest,
    ::testing::Values(NameCase{"Photoshop", "PHSP"}, NameCase{"photoshop64", "PHSP"},
                      NameCase{"Photoshop 32", "PHSP"}, NameCase{"After Effects", "AEFT"},
                      NameCase{"premiere_pro", "PPRO"}, NameCase{"Premiere", "PPRO"},
                      NameCase{"Flash Professional", "FLPR"}, NameCase{"flash-pro", "FLPR"},
                      NameCase{"Rush", "RUSH"}, NameCase{"Premiere Rush", "RUSH"},
                      NameCase{"Adobe Bridge", "KBRG"}, NameCase{"Media Encoder", "AME"},
                      NameCase{"Fireworks", ""}, NameCase{"64", ""}, NameCase{"", ""}, NameCase{" ", ""}));

// What each lookup relies on: a code, a word or an older word means one product only, every
// product has a main code, a name and a word, and the word is already in its normal form.
TEST(HostProducts, EveryCodeAndWordMeansOneProduct) {
    std::set<std::string> codes;
    std::set<std::string> words;
    for (const HostProduct& product : hostProducts()) {
        EXPECT_FALSE(product.mainCode().empty());
        EXPECT_FALSE(product.name.empty()) << product.mainCode();
        EXPECT_EQ(normalProduct(product.word), product.word);
        EXPECT_EQ(productForWord(product.word), &product);
        for (std::string_view code : product.codes) {
            if (!code.empty()) {
                EXPECT_TRUE(codes.insert(std::string(code)).second) << code;
                EXPECT_EQ(productForCode(code), &product);
            }
        }
        EXPECT_TRUE(words.insert(std::string(product.word)).second) << product.word;
        for (std::string_view old : product.oldWords) {
            if (!old.empty()) {
                EXPECT_TRUE(words.insert(std::string(old)).second) << old;
                EXPECT_EQ(normalProduct(old), product.word);
            }
        }
    }
}

}  // namespace
}  // namespace plugwell
