// Manifest reading: the first of two equal names counts at every depth, also after a
// dropped member, members by exact name, values as their JSON text, and the nesting
// limit.
#include "tests/platform/TempDirectory.h"
#include "tests/update/NestedJson.h"
#include "update/ManifestJson.h"

#include <gtest/gtest.h>

namespace {

using updatetest::nestedArrays;
using updatetest::nestedObjects;

// Writes the text into a fresh temporary directory and reads it back through manifest::readFile.
// The returned value no longer needs that file.
nlohmann::json parse(const std::string& text) {
    TempDirectory directory;
    return manifest::readFile(directory.write("manifest.json", text));
}

// Duplicates at the top level, inside nested objects and inside array elements. At each level the
// first value wins.
TEST(ManifestJsonTest, FirstOfTwoEqualNamesCounts) {
    const nlohmann::json manifest = parse(R"({"a": {"x": 1}, "a": {"y": {"z": 1, "z": 2}}, "b": {"x": 2, "x": 3},
        "list": [{"k": "first", "k": "second"}, {"k": "own"}], "c": {"d": {"e": 1}, "d": 2}, "f": 4})");
    // The whole second "a" is dropped, its own duplicate "z" included.
    EXPECT_EQ(manifest.at("a"), nlohmann::json::parse(R"({"x": 1})"));
    EXPECT_EQ(manifest.at("b").at("x"), 2);
    EXPECT_EQ(manifest.at("list").at(0).at("k"), "first");
    EXPECT_EQ(manifest.at("list").at(1).at("k"), "own");
    // The first "d", an object, wins over the later number.
    EXPECT_EQ(manifest.at("c").at("d"), nlohmann::json::parse(R"({"e": 1})"));
    EXPECT_EQ(manifest.at("f"), 4);
}

// A dropped member whose value is an object must not take the names of the object
// that holds it along.
TEST(ManifestJsonTest, DroppedObjectLeavesItsParentsNamesAlone) {
    // The second "a" is dropped. Its inner "k" and the "m" inside "n" must not count as seen at
    // the top level, so the top-level "k" and "m" both stay.
    const nlohmann::json manifest = parse(R"({"a": {}, "a": {"k": 1, "n": {"m": 1}}, "k": 2, "m": 3})");
    EXPECT_EQ(manifest, nlohmann::json::parse(R"({"a": {}, "k": 2, "m": 3})"));
}

TEST(ManifestJsonTest, EqualNamesInDifferentObjectsAreKept) {
    const nlohmann::json manifest = parse(R"({"url": "top", "inner": {"url": "in", "deeper": {"url": "deep"}}})");
    EXPECT_EQ(manifest.at("url"), "top");
    EXPECT_EQ(manifest.at("inner").at("url"), "in");
    EXPECT_EQ(manifest.at("inner").at("deeper").at("url"), "deep");
}

// A missing file raises runtime_error and a directory raises some std::exception. Empty, non-JSON,
// unclosed and trailing text raise nlohmann exceptions.
TEST(ManifestJsonTest, UnreadableOrNotJsonRaises) {
    TempDirectory directory;
    EXPECT_THROW(manifest::readFile((directory.path / "missing.json").string()), std::runtime_error);
    EXPECT_THROW(manifest::readFile(directory.path.string()), std::exception);
    for (const char* text : {"", "not json", "{\"a\": 1", "{\"a\": 1} trailing"}) {
        EXPECT_THROW(parse(text), nlohmann::json::exception) << text;
    }
}

// member matches names case-sensitively and throws runtime_error for a missing name or a value
// that is not an object.
TEST(ManifestJsonTest, MemberByExactName) {
    const nlohmann::json manifest = parse(R"({"Url": 1, "url": 2})");
    EXPECT_EQ(manifest::member(manifest, "url"), 2);
    EXPECT_THROW(manifest::member(manifest, "URL"), std::runtime_error);
    EXPECT_THROW(manifest::member(nlohmann::json::array(), "url"), std::runtime_error);
    EXPECT_THROW(manifest::member(nlohmann::json("text"), "url"), std::runtime_error);
}

struct TextCase {
    const char* json;
    const char* inner;
};

class ManifestJsonTextTest : public testing::TestWithParam<TextCase> {};

// innerText drops the first and last character of the value's text: "123" gives "2", null gives
// "ul". In strings, backslash and tab come out single, but a quote keeps its backslash.
TEST_P(ManifestJsonTextTest, ValueAsItsJsonTextWithoutTheEnds) {
    const nlohmann::json value = parse(std::string("{\"v\": ") + GetParam().json + "}").at("v");
    EXPECT_EQ(manifest::innerText(value), GetParam().inner);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ManifestJsonTextTest,
    testing::Values(TextCase{R"("http://h/fw.bin")", "http://h/fw.bin"}, TextCase{R"("a\"b")", R"(a\"b)"},
                    TextCase{R"("a\\b")", R"(a\b)"}, TextCase{R"("a\\b\\fw.bin")", R"(a\b\fw.bin)"},
                    TextCase{R"("a\/b\tc")", "a/b\tc"}, TextCase{R"("\u00e9")", "\xC3\xA9"}, TextCase{R"("")", ""},
                    TextCase{"12", ""}, TextCase{"123", "2"}, TextCase{"12345", "234"}, TextCase{"-3", ""},
                    TextCase{"null", "ul"}, TextCase{"[1,2]", "1,2"}));

struct NestingCase {
    std::string name;
    std::string text;
    bool read;
};

void PrintTo(const NestingCase& c, std::ostream* out) { *out << c.name; }

class ManifestJsonNestingTest : public testing::TestWithParam<NestingCase> {};

// A manifest nested deeper than the limit is refused as a whole, wherever the deep
// part sits; one at the limit is read and its values can be printed.
TEST_P(ManifestJsonNestingTest, DeeperThanTheLimitIsRefused) {
    // A manifest at the limit is read, and printing its text must not come out empty.
    if (GetParam().read) {
        const nlohmann::json manifest = parse(GetParam().text);
        EXPECT_FALSE(manifest::innerText(manifest).empty());
    } else {
        EXPECT_THROW(parse(GetParam().text), std::exception);
    }
}

constexpr int limit = manifest::maximumNesting;

// MixedAtTheLimit nests object, array and object, three levels, before limit-3 arrays, making
// limit in all. A too-deep value in a dropped duplicate still refuses the whole manifest.
INSTANTIATE_TEST_SUITE_P(
    Depths, ManifestJsonNestingTest,
    testing::Values(NestingCase{"ArraysAtTheLimit", nestedArrays(limit), true},
                    NestingCase{"ObjectsAtTheLimit", nestedObjects(limit), true},
                    NestingCase{"MixedAtTheLimit", R"({"a": [{"b": )" + nestedArrays(limit - 3) + "}]}",
                                true},
                    NestingCase{"ArraysPastTheLimit", nestedArrays(limit + 1), false},
                    NestingCase{"ObjectsPastTheLimit", nestedObjects(limit + 1), false},
                    NestingCase{"PastTheLimitInADroppedDuplicate",
                                R"({"a": 1, "a": )" + nestedArrays(limit) + "}", false},
                    NestingCase{"HundredThousandArrays", nestedArrays(100000), false},
                    NestingCase{"HundredThousandObjects", nestedObjects(100000), false}),
    [](const auto& info) { return info.param.name; });

} // namespace
