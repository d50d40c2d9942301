// Reading the versions manifest and comparing versions: the reading rules (exact
// names, the first of duplicated names, values as their JSON text, the nesting limit)
// and every way a manifest can fail to be read.
#include "tests/platform/TempDirectory.h"
#include "tests/update/NestedJson.h"
#include "update/ManifestJson.h"
#include "update/VersionsManifest.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using updatetest::nestedArrays;

// A nullopt expected value means the manifest must be refused.
struct ReadCase {
    std::string name;
    std::string text;
    std::optional<VersionsManifestEntry> expected;
};

// Failure messages show the case name instead of the struct's bytes.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

VersionsManifestEntry entry(const std::string& address, int32_t major, int32_t minor, int32_t release) {
    return VersionsManifestEntry{address, ProgramVersion{major, minor, release}};
}

// A manifest of the usual shape with one member's text replaced.
std::string manifestWith(const std::string& url, const std::string& maj, const std::string& min = "1",
                         const std::string& release = "0") {
    return R"({"devaravediv": {"url": )" + url + R"(, "version": {"maj": )" + maj + R"(, "min": )" + min +
           R"(, "release": )" + release + "}}}";
}

// A manifest of the usual shape (version 2.1.0) with a member nobody reads.
std::string manifestWithNotes(const std::string& notes) {
    // notes is inserted as raw JSON, so it may be any value, including deeply nested arrays.
    return R"({"devaravediv": {"notes": )" + notes +
           R"(, "url": "u", "version": {"maj": 2, "min": 1, "release": 0}}})";
}

// JSON text with its quotes; the expected entries hold the address without them.
const std::string address = R"("http://h/Setup.exe")";

class ReadVersionsManifestTest : public ::testing::TestWithParam<ReadCase> {};

// readVersionsManifest takes a path, so each case's text is written to a file in a fresh
// directory. The ASSERT on has_value stops the test before expected is dereferenced when the two
// disagree.
TEST_P(ReadVersionsManifestTest, ReadsOrRefuses) {
    TempDirectory dir;
    const std::string path = dir.write("versions.json", GetParam().text);
    const auto read = readVersionsManifest(path);
    ASSERT_EQ(read.has_value(), GetParam().expected.has_value());
    if (read) {
        EXPECT_EQ(read->setupAddress, GetParam().expected->setupAddress);
        EXPECT_EQ(read->version.major, GetParam().expected->version.major);
        EXPECT_EQ(read->version.minor, GetParam().expected->version.minor);
        EXPECT_EQ(read->version.release, GetParam().expected->version.release);
    }
}

// "AboveInt32" is the int32 maximum plus one, "BelowInt32" the minimum minus one, and
// "Above32Bits" is 2^32, so none can wrap into range. In "DuplicateGoodNumberAfterABadOne", the
// first maj, 2.0, is the one read; it fails, and the valid duplicate after it does not rescue the
// manifest. "HundredThousandArraysAsMajor" nests far past the limit in a member that is read. Test
// names come from each case's name.
INSTANTIATE_TEST_SUITE_P(
    Manifests, ReadVersionsManifestTest,
    ::testing::Values(
        ReadCase{"Usual", manifestWith(address, "2"), entry("http://h/Setup.exe", 2, 1, 0)},
        ReadCase{"OtherMembersIgnored",
                 R"({"x": 1, "devaravediv": {"notes": [1, {"maj": 9}], "url": "u", "version": )"
                 R"({"build": 7, "maj": 2, "min": 1, "release": 0}}})",
                 entry("u", 2, 1, 0)},
        ReadCase{"NegativeAndLimits", manifestWith(address, "-3", "2147483647", "-2147483648"),
                 entry("http://h/Setup.exe", -3, 2147483647, -2147483648)},
        // The address is the value's JSON text without its quotes.
        ReadCase{"QuoteInAddressKeepsItsBackslash", manifestWith(R"("http://h/a\"b")", "2"),
                 entry(R"(http://h/a\"b)", 2, 1, 0)},
        ReadCase{"BackslashStaysSingle", manifestWith(R"("http://h/a\\b")", "2"), entry(R"(http://h/a\b)", 2, 1, 0)},
        ReadCase{"EscapedLettersComeOutPlain", manifestWith(R"("http:\/\/h\/\u0041")", "2"),
                 entry("http://h/A", 2, 1, 0)},
        // The first of duplicated names counts, at every depth.
        ReadCase{"DuplicateNumber",
                 R"({"devaravediv": {"url": "u", "version": {"maj": 3, "min": 1, "release": 0, "maj": 1}}})",
                 entry("u", 3, 1, 0)},
        ReadCase{"DuplicateAddress", R"({"devaravediv": {"url": "first", "url": "second", "version": )"
                                     R"({"maj": 2, "min": 1, "release": 0}}})",
                 entry("first", 2, 1, 0)},
        ReadCase{"DuplicateEntry", R"({"devaravediv": {"url": "a", "version": {"maj": 2, "min": 1, "release": 0}},)"
                                   R"( "devaravediv": {"url": "b", "version": {"maj": 9, "min": 9, "release": 9}}})",
                 entry("a", 2, 1, 0)},
        // A dropped duplicate object's names do not hide the names that follow it.
        ReadCase{"NameInsideADroppedObject",
                 R"({"devaravediv": {"version": {"maj": 2, "min": 1, "release": 0}, "version": {"url": "x"},)"
                 R"( "url": "u"}})",
                 entry("u", 2, 1, 0)},
        ReadCase{"DuplicateBadNumberAfterAGoodOne",
                 R"({"devaravediv": {"url": "u", "version": {"maj": 2, "min": 1, "release": 0, "min": "x"}}})",
                 entry("u", 2, 1, 0)},
        ReadCase{"DuplicateGoodNumberAfterABadOne",
                 R"({"devaravediv": {"url": "u", "version": {"maj": 2.0, "min": 1, "release": 0, "maj": 2}}})",
                 std::nullopt},
        // Nesting: the entry sits two deep, so its members may nest to the limit less two.
        ReadCase{"NestingAtTheLimit", manifestWithNotes(nestedArrays(manifest::maximumNesting - 2)),
                 entry("u", 2, 1, 0)},
        ReadCase{"NestingPastTheLimit", manifestWithNotes(nestedArrays(manifest::maximumNesting - 1)),
                 std::nullopt},
        ReadCase{"HundredThousandArraysAsMajor", manifestWith(address, nestedArrays(100000)),
                 std::nullopt},
        // A manifest in the Windows code page reads as one in UTF-8; the address comes out
        // in UTF-8 either way.
        ReadCase{"Windows1252InAMemberNobodyReads", manifestWithNotes("\"Mise \xE0 jour\""),
                 entry("u", 2, 1, 0)},
        ReadCase{"Utf8InAMemberNobodyReads", manifestWithNotes("\"Mise \xC3\xA0 jour\""),
                 entry("u", 2, 1, 0)},
        ReadCase{"Windows1252InTheAddress", manifestWith("\"http://h/Setup-\xE9t\xE9\x80.exe\"", "2"),
                 entry("http://h/Setup-\xC3\xA9t\xC3\xA9\xE2\x82\xAC.exe", 2, 1, 0)},
        ReadCase{"Utf8InTheAddress",
                 manifestWith("\"http://h/Setup-\xC3\xA9t\xC3\xA9\xE2\x82\xAC.exe\"", "2"),
                 entry("http://h/Setup-\xC3\xA9t\xC3\xA9\xE2\x82\xAC.exe", 2, 1, 0)},
        // Version numbers that do not convert.
        ReadCase{"Fraction", manifestWith(address, "2.0"), std::nullopt},
        ReadCase{"Exponent", manifestWith(address, "2e0"), std::nullopt},
        ReadCase{"StringNumber", manifestWith(address, R"("2")"), std::nullopt},
        ReadCase{"AboveInt32", manifestWith(address, "2", "2147483648"), std::nullopt},
        ReadCase{"Above32Bits", manifestWith(address, "2", "1", "4294967296"), std::nullopt},
        ReadCase{"BelowInt32", manifestWith(address, "-2147483649"), std::nullopt},
        ReadCase{"Boolean", manifestWith(address, "true"), std::nullopt},
        ReadCase{"Null", manifestWith(address, "2", "null"), std::nullopt},
        ReadCase{"ObjectNumber", manifestWith(address, "2", "1", "{}"), std::nullopt},
        // Missing members and members of another kind.
        ReadCase{"NoAddress", R"({"devaravediv": {"version": {"maj": 9, "min": 1, "release": 0}}})", std::nullopt},
        ReadCase{"AddressNotAString", manifestWith("12", "2"), std::nullopt},
        ReadCase{"NoVersion", R"({"devaravediv": {"url": "u"}})", std::nullopt},
        ReadCase{"VersionNotAnObject", R"({"devaravediv": {"url": "u", "version": [2, 1, 0]}})", std::nullopt},
        ReadCase{"NoRelease", R"({"devaravediv": {"url": "u", "version": {"maj": 9, "min": 1}}})", std::nullopt},
        ReadCase{"NameCaseCounts", R"({"devaravediv": {"url": "u", "version": {"Maj": 9, "min": 1, "release": 0}}})",
                 std::nullopt},
        ReadCase{"NoEntry", R"({"other": {}})", std::nullopt},
        ReadCase{"EntryNotAnObject", R"({"devaravediv": "2.1.0"})", std::nullopt},
        ReadCase{"TopLevelArray", "[" + manifestWith(address, "2") + "]", std::nullopt},
        ReadCase{"NotJson", "<html>Not found</html>", std::nullopt},
        ReadCase{"CutShort", manifestWith(address, "2").substr(0, 40), std::nullopt},
        ReadCase{"TrailingText", manifestWith(address, "2") + " x", std::nullopt},
        ReadCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A missing file yields nullopt; an exception would fail the test.
TEST(ReadVersionsManifestFileTest, MissingFileIsNotRead) {
    TempDirectory dir;
    EXPECT_EQ(readVersionsManifest((dir.path / "versions.json").string()).has_value(), false);
}

struct CompareCase {
    std::string name;
    // The version of the program running the check.
    ProgramVersion running;
    // The version a manifest offers.
    ProgramVersion offered;
    bool newer;
};

class IsNewerVersionTest : public ::testing::TestWithParam<CompareCase> {};

// The answer is true only when the offered version is later than the running one.
TEST_P(IsNewerVersionTest, ComparesMajorMinorRelease) {
    EXPECT_EQ(isNewerVersion(GetParam().running, GetParam().offered), GetParam().newer);
}

// Numbers are compared as signed integers: major first, then minor, then release. Against {2, 1,
// 0}, {2, 0, 5} is older because minor 0 < 1 decides before release 5 > 0. A running {-1, 0, 0}
// sees {0, 0, 0} as newer.
INSTANTIATE_TEST_SUITE_P(
    Versions, IsNewerVersionTest,
    ::testing::Values(CompareCase{"Equal", {2, 1, 0}, {2, 1, 0}, false},
                      CompareCase{"MajorAhead", {2, 9, 9}, {3, 0, 0}, true},
                      CompareCase{"MinorDecidesBeforeRelease", {2, 1, 0}, {2, 0, 5}, false},
                      CompareCase{"ReleaseAhead", {2, 1, 0}, {2, 1, 1}, true},
                      CompareCase{"MinorAhead", {2, 1, 9}, {2, 2, 0}, true},
                      CompareCase{"Older", {2, 1, 0}, {1, 9, 9}, false},
                      CompareCase{"NegativeIsOlder", {0, 0, 0}, {-1, 5, 5}, false},
                      CompareCase{"SignedNotUnsigned", {-1, 0, 0}, {0, 0, 0}, true}),
    [](const auto& info) { return info.param.name; });

// Each number is written in decimal, with a minus sign where negative and no padding, and the
// three are joined by dots.
TEST(VersionCaptionTextTest, DecimalWithoutLeadingZeros) {
    EXPECT_EQ(versionCaptionText({2, 1, 0}), "2.1.0");
    EXPECT_EQ(versionCaptionText({-3, 10, 2147483647}), "-3.10.2147483647");
}

} // namespace
