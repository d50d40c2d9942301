#include "support/VersionText.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

struct VersionTextCase {
    int32_t version;
    const char* text;
};

class VersionTextTest : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionTextTest, DotsFiveAndSixCharacterNumbers) {
    EXPECT_EQ(versionToText(GetParam().version), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Numbers, VersionTextTest,
    ::testing::Values(VersionTextCase{10203, "1.02.03"}, VersionTextCase{123456, "12.34.56"},
                      VersionTextCase{10000, "1.00.00"}, VersionTextCase{99999, "9.99.99"},
                      VersionTextCase{100000, "10.00.00"}, VersionTextCase{999999, "99.99.99"},
                      VersionTextCase{0, ""}, VersionTextCase{5, ""}, VersionTextCase{9999, ""},
                      VersionTextCase{1000000, ""}, VersionTextCase{std::numeric_limits<int32_t>::max(), ""},
                      VersionTextCase{-1, ""}, VersionTextCase{-999, ""}, VersionTextCase{-1000, "-.10.00"},
                      VersionTextCase{-1234, "-.12.34"}, VersionTextCase{-9999, "-.99.99"},
                      VersionTextCase{-10000, "-1.00.00"}, VersionTextCase{-12345, "-1.23.45"},
                      VersionTextCase{-99999, "-9.99.99"}, VersionTextCase{-100000, ""},
                      VersionTextCase{std::numeric_limits<int32_t>::min(), ""}));

} // namespace
