#include "programming/VersionWarning.h"
#include "programming/VersionSplit.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    int32_t version;
    int32_t major;
    int32_t minor;
    int32_t patch;
};

class SplitVersionTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitVersionTest, GivesTheDottedGroups) {
    // Outputs a version of another length leaves alone keep what they held.
    int32_t major = -7;
    int32_t minor = -7;
    int32_t patch = -7;
    splitVersion(GetParam().version, &major, &minor, &patch);
    EXPECT_EQ(major, GetParam().major);
    EXPECT_EQ(minor, GetParam().minor);
    EXPECT_EQ(patch, GetParam().patch);
}

INSTANTIATE_TEST_SUITE_P(Versions, SplitVersionTest,
                         ::testing::Values(SplitCase{10203, 1, 2, 3}, SplitCase{99999, 9, 99, 99},
                                           SplitCase{10000, 1, 0, 0}, SplitCase{123456, 12, 34, 56},
                                           SplitCase{100000, 10, 0, 0}, SplitCase{999999, 99, 99, 99},
                                           SplitCase{9999, -7, -7, -7}, SplitCase{0, -7, -7, -7},
                                           SplitCase{5, -7, -7, -7}, SplitCase{1000000, -7, -7, -7}));

struct WarningCase {
    int32_t device;
    int32_t file;
    const char* text;
};

class VersionWarningTest : public ::testing::TestWithParam<WarningCase> {};

TEST_P(VersionWarningTest, WarnsOnMajorOrMinorChangesOnly) {
    EXPECT_EQ(versionWarningText(GetParam().device, GetParam().file), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Versions, VersionWarningTest,
    ::testing::Values(
        WarningCase{10203, 10209, ""}, // patch only
        WarningCase{10203, 10203, ""},
        WarningCase{10203, 10300,
                    "Warning : 1.02.03 -> 1.03.00\nCaution formatting. Please recover all your data "
                    "before continuing"},
        WarningCase{10300, 10203,
                    "Warning : 1.03.00 -> 1.02.03\nCaution formatting. Please recover all your data "
                    "before continuing"},
        WarningCase{10203, 20000, "Warning : 1.02.03 -> 2.00.00.\nPlease contact VEXA before continuing"},
        WarningCase{99999, 100000, "Warning : 9.99.99 -> 10.00.00.\nPlease contact VEXA before continuing"},
        // An instrument version too short to split counts as 0.0.0 and prints as nothing.
        WarningCase{9999, 10203, "Warning :  -> 1.02.03.\nPlease contact VEXA before continuing"},
        WarningCase{5, 123456, "Warning :  -> 12.34.56.\nPlease contact VEXA before continuing"},
        WarningCase{9999, 1000000, ""}, // neither splits
        WarningCase{1000000, 5, ""}));

} // namespace
