// A manifest's bytes as UTF-8: valid UTF-8 stays as it is, anything else is read as
// Windows-1252 as a whole.
#include "update/ManifestEncoding.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct EncodingCase {
    std::string name;
    std::string bytes;
    std::string utf8;
};

void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class ManifestEncodingTest : public testing::TestWithParam<EncodingCase> {};

TEST_P(ManifestEncodingTest, ReadsUtf8AsItIsAndAnythingElseAsWindows1252) {
    EXPECT_EQ(manifestTextAsUtf8(GetParam().bytes), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ManifestEncodingTest,
    testing::Values(
        EncodingCase{"Empty", "", ""},
        EncodingCase{"Ascii", "{\"url\": \"http://h/fw.bin\"}\r\n", "{\"url\": \"http://h/fw.bin\"}\r\n"},
        EncodingCase{"ControlBytesStay", std::string("a\0\x1F\x7F", 4), std::string("a\0\x1F\x7F", 4)},
        // Valid UTF-8 of every length, and a byte order mark, stay as they are.
        EncodingCase{"Utf8", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                     "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        EncodingCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF{}", "\xEF\xBB\xBF{}"},
        // Windows-1252: 0xA0 to 0xFF are the same code points as Latin-1.
        EncodingCase{"Latin1Letters", "caf\xE9 \xE0 \xFF", "caf\xC3\xA9 \xC3\xA0 \xC3\xBF"},
        EncodingCase{"NoBreakSpaceAndNot", "\xA0\xAC", "\xC2\xA0\xC2\xAC"},
        // 0x80 to 0x9F: the typographic characters of Windows-1252.
        EncodingCase{"EuroSign", "\x80", "\xE2\x82\xAC"},
        EncodingCase{"QuotesAndDashes", "\x91\x92\x93\x94\x96\x97",
                     "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\x93\xE2\x80\x94"},
        EncodingCase{"WholeUpperTable",
                     "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                     "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F",
                     "\xE2\x82\xAC\xE2\x80\x9A\xC6\x92\xE2\x80\x9E\xE2\x80\xA6\xE2\x80\xA0\xE2\x80\xA1"
                     "\xCB\x86\xE2\x80\xB0\xC5\xA0\xE2\x80\xB9\xC5\x92\xC5\xBD"
                     "\xE2\x80\x98\xE2\x80\x99\xE2\x80\x9C\xE2\x80\x9D\xE2\x80\xA2\xE2\x80\x93\xE2\x80\x94"
                     "\xCB\x9C\xE2\x84\xA2\xC5\xA1\xE2\x80\xBA\xC5\x93\xC5\xBE\xC5\xB8"},
        EncodingCase{"UndefinedBytesAsControlCharacters", "\x81\x8D\x8F\x90\x9D",
                     "\xC2\x81\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
        // One byte that is not UTF-8 makes the whole text Windows-1252, its UTF-8-looking
        // pairs included.
        EncodingCase{"OneStrayByteDecidesForAll", "\xC3\xA9\xE9", "\xC3\x83\xC2\xA9\xC3\xA9"},
        // What is not UTF-8: overlong forms, surrogates, past U+10FFFF, cut short, a lone
        // continuation byte, bytes that never occur.
        EncodingCase{"Overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF"},
        EncodingCase{"OverlongThreeBytes", "\xE0\x80\xAF", "\xC3\xA0\xE2\x82\xAC\xC2\xAF"},
        EncodingCase{"Surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},
        EncodingCase{"PastTheLastCodePoint", "\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xE2\x82\xAC\xE2\x82\xAC"},
        EncodingCase{"CutShortAtTheEnd", "a\xE2\x82", "a\xC3\xA2\xE2\x80\x9A"},
        EncodingCase{"LoneContinuationByte", "\xA9", "\xC2\xA9"},
        EncodingCase{"NeverUtf8", "\xF8\xFE", "\xC3\xB8\xC3\xBE"}),
    [](const auto& info) { return info.param.name; });

} // namespace
