// The firmware key for whole ids of every printed length, the exponent forms and a
// value that is not whole.
#include "update/FirmwareKey.h"

#include <gtest/gtest.h>

#include <locale>

namespace {

struct KeyCase {
    double id;
    const char* key;
};

class FirmwareKeyTest : public testing::TestWithParam<KeyCase> {};

TEST_P(FirmwareKeyTest, CutFromThePrintedId) {
    EXPECT_EQ(makeFirmwareKey(GetParam().id), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Ids, FirmwareKeyTest,
                         testing::Values(KeyCase{123456, "12M34"}, KeyCase{999999, "99M99"},
                                         KeyCase{100000, "10M00"}, KeyCase{99999, ""}, KeyCase{0, ""},
                                         KeyCase{1000, ""}, KeyCase{1000000, ""}, KeyCase{1234567, ""},
                                         KeyCase{2147483647, ""}, KeyCase{-12345, "-1M23"},
                                         KeyCase{-99999, "-9M99"}, KeyCase{-10000, "-1M00"}, KeyCase{-9999, ""},
                                         KeyCase{-1, ""}, KeyCase{-123456, ""}, KeyCase{-1000000, "-1Me+"},
                                         KeyCase{-1234567, ""}, KeyCase{1234.5, "12M34"}));

// The key does not follow a global locale that groups digits or uses a decimal comma.
TEST(FirmwareKeyLocaleTest, ClassicWhateverTheGlobalLocale) {
    struct Grouping : std::numpunct<char> {
        char do_thousands_sep() const override { return '.'; }
        char do_decimal_point() const override { return ','; }
        std::string do_grouping() const override { return "\3"; }
    };
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    const std::string whole = makeFirmwareKey(123456);
    const std::string fraction = makeFirmwareKey(1234.5);
    std::locale::global(previous);
    EXPECT_EQ(whole, "12M34");
    EXPECT_EQ(fraction, "12M34");
}

} // namespace
