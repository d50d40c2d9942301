#include "support/SystemRoutines.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

namespace {

// A running system of a given version, answering as the platform's version test:
// the three numbers compare in order of significance.
struct FakeSystem {
    uint32_t major;
    uint32_t minor;
    uint16_t servicePack;

    bool isAtLeast(const OsVersionQuery& query) const {
        return std::tie(major, minor, servicePack) >=
               std::tie(query.majorVersion, query.minorVersion, query.servicePackMajor);
    }
};

struct WindowsNameCase {
    FakeSystem system;
    const char* name;
};

class WindowsVersionNameTest : public ::testing::TestWithParam<WindowsNameCase> {};

TEST_P(WindowsVersionNameTest, NamesTheNewestVersionTheSystemReaches) {
    const FakeSystem system = GetParam().system;
    EXPECT_EQ(getWindowsVersionName([&](const OsVersionQuery& query) { return system.isAtLeast(query); }),
              GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Systems, WindowsVersionNameTest,
    ::testing::Values(
        WindowsNameCase{{10, 0, 0}, "Windows 10"}, WindowsNameCase{{10, 0, 7}, "Windows 10"},
        WindowsNameCase{{11, 0, 0}, "Windows 10"}, WindowsNameCase{{6, 4, 0}, "Windows 8.1"},
        WindowsNameCase{{6, 3, 0}, "Windows 8.1"}, WindowsNameCase{{6, 2, 0}, "Windows 8"},
        WindowsNameCase{{6, 2, 5}, "Windows 8"}, WindowsNameCase{{6, 1, 3}, "Windows 7 SP1"},
        WindowsNameCase{{6, 1, 1}, "Windows 7 SP1"}, WindowsNameCase{{6, 1, 0}, "Windows 7"},
        WindowsNameCase{{6, 0, 3}, "Windows Vista SP2"}, WindowsNameCase{{6, 0, 2}, "Windows Vista SP2"},
        WindowsNameCase{{6, 0, 1}, "Windows Vista SP1"}, WindowsNameCase{{6, 0, 0}, "Windows Vista"},
        WindowsNameCase{{5, 2, 0}, "Windows XP SP3"}, WindowsNameCase{{5, 1, 4}, "Windows XP SP3"},
        WindowsNameCase{{5, 1, 3}, "Windows XP SP3"}, WindowsNameCase{{5, 1, 2}, "Windows XP SP2"},
        WindowsNameCase{{5, 1, 1}, "Windows XP SP1"}, WindowsNameCase{{5, 1, 0}, "Windows XP"},
        WindowsNameCase{{5, 0, 4}, ""}, WindowsNameCase{{4, 9, 9}, ""}, WindowsNameCase{{0, 0, 0}, ""}));

TEST(WindowsVersionNameTest, AsksEveryRowNewestFirstUntilAYes) {
    std::vector<std::tuple<uint32_t, uint32_t, uint16_t>> asked;
    const auto record = [&](const OsVersionQuery& query) {
        asked.emplace_back(query.majorVersion, query.minorVersion, query.servicePackMajor);
        return false;
    };
    EXPECT_EQ(getWindowsVersionName(record), "");
    const std::vector<std::tuple<uint32_t, uint32_t, uint16_t>> rows = {
        {10, 0, 0}, {6, 3, 0}, {6, 2, 0}, {6, 1, 1}, {6, 1, 0}, {6, 0, 2},
        {6, 0, 1},  {6, 0, 0}, {5, 1, 3}, {5, 1, 2}, {5, 1, 1}, {5, 1, 0}};
    EXPECT_EQ(asked, rows);
}

TEST(SystemRoutinesTest, LinuxIsNoWindowsVersion) {
    EXPECT_EQ(getWindowsVersionName(), "");
}

TEST(SystemRoutinesTest, SixtyFourBitProcessMeansSixtyFourBitSystem) {
    if (sizeof(void*) != 8) {
        GTEST_SKIP() << "a 32-bit process may run on either";
    }
    EXPECT_TRUE(isWindows64Bit());
}

struct FileVersionCase {
    const char* name;
    std::string path;
    int32_t major, minor, release, build;
};

class FileVersionTest : public ::testing::TestWithParam<FileVersionCase> {};

TEST_P(FileVersionTest, ReadsTheFixedFileVersion) {
    // A relative path names a file inside a fresh folder of the test's own.
    TempDirectory directory;
    const std::filesystem::path given(GetParam().path);
    const std::string path = given.is_absolute() ? given.string() : (directory.path / given).string();
    // Start from values the routine must overwrite.
    int32_t major = -1, minor = -1, release = -1, build = -1;
    getFileVersion(path, major, minor, release, build);
    EXPECT_EQ(major, GetParam().major);
    EXPECT_EQ(minor, GetParam().minor);
    EXPECT_EQ(release, GetParam().release);
    EXPECT_EQ(build, GetParam().build);
}

INSTANTIATE_TEST_SUITE_P(Files, FileVersionTest,
                         ::testing::Values(FileVersionCase{"Module", VERSION_MODULE_PATH, 1, 2, 3, 4},
                                           FileVersionCase{"Program", VERSION_PROGRAM_PATH, 65535, 0, 65535,
                                                           0},
                                           FileVersionCase{"NoResource", "/proc/self/exe", 0, 0, 0, 0},
                                           FileVersionCase{"NotElf", VERSION_TEXT_FILE_PATH, 0, 0, 0, 0},
                                           FileVersionCase{"Missing", "missing/module.so", 0, 0, 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SystemRoutinesTest, WriteBigEndian32StoresMostSignificantFirstAtAnyAddress) {
    struct Case {
        uint32_t value;
        unsigned char bytes[4];
    };
    for (const Case& c :
         {Case{0x0040C000, {0x00, 0x40, 0xC0, 0x00}}, Case{0x00600000, {0x00, 0x60, 0x00, 0x00}},
          Case{0x12345678, {0x12, 0x34, 0x56, 0x78}}, Case{0xFFFFFFFF, {0xFF, 0xFF, 0xFF, 0xFF}}}) {
        for (std::size_t offset = 0; offset < 4; ++offset) {
            unsigned char buffer[9];
            std::fill(std::begin(buffer), std::end(buffer), 0xAA);
            writeBigEndian32(c.value, buffer + 1 + offset);
            for (std::size_t i = 0; i < sizeof buffer; ++i) {
                const bool inside = i >= 1 + offset && i < 5 + offset;
                EXPECT_EQ(buffer[i], inside ? c.bytes[i - 1 - offset] : 0xAA)
                    << std::hex << c.value << " offset " << offset << " byte " << i;
            }
        }
    }
}

TEST(SystemRoutinesTest, ByteSwap32ReversesTheNumbersBytes) {
    struct Case {
        uint32_t value;
        int32_t swapped;
    };
    for (const Case& c :
         {Case{0x00C04000, 0x0040C000}, Case{0x000000FF, static_cast<int32_t>(0xFF000000)},
          Case{0x12345678, 0x78563412}, Case{0, 0}, Case{0xFFFFFFFF, -1}, Case{0x80000000, 0x00000080}}) {
        int32_t result = 7;
        byteSwap32(&result, c.value);
        EXPECT_EQ(result, c.swapped) << std::hex << c.value;
    }
    int32_t negative = 0;
    byteSwap32(&negative, 0x000000FF);
    EXPECT_LT(negative, 0);
}

struct StringToIntCase {
    std::string text;
    bool whole;
    int32_t value; // kUntouched when no number could be read
};

constexpr int32_t kUntouched = 123456789;

class StringToIntTest : public ::testing::TestWithParam<StringToIntCase> {};

TEST_P(StringToIntTest, AcceptsOnlyAWholeNumber) {
    int32_t value = kUntouched;
    EXPECT_EQ(stringToInt(GetParam().text, value), GetParam().whole);
    EXPECT_EQ(value, GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, StringToIntTest,
    ::testing::Values(
        StringToIntCase{"42", true, 42}, StringToIntCase{"  42", true, 42},
        StringToIntCase{"\t\n42", true, 42}, StringToIntCase{"\v\f\r 42", true, 42},
        StringToIntCase{"+7", true, 7}, StringToIntCase{"-7", true, -7}, StringToIntCase{"007", true, 7},
        StringToIntCase{"05", true, 5}, StringToIntCase{"0", true, 0}, StringToIntCase{"-0", true, 0},
        StringToIntCase{"2147483647", true, 2147483647},
        StringToIntCase{"-2147483648", true, -2147483647 - 1},
        StringToIntCase{"2147483648", false, kUntouched}, StringToIntCase{"-2147483649", false, kUntouched},
        StringToIntCase{"99999999999999999999", false, kUntouched}, StringToIntCase{"", false, kUntouched},
        StringToIntCase{"   ", false, kUntouched}, StringToIntCase{"+", false, kUntouched},
        StringToIntCase{"-", false, kUntouched}, StringToIntCase{"++5", false, kUntouched},
        StringToIntCase{"+-5", false, kUntouched}, StringToIntCase{"abc", false, kUntouched},
        StringToIntCase{"42 ", false, 42}, StringToIntCase{"42abc", false, 42},
        StringToIntCase{"4 2", false, 4}, StringToIntCase{"1,000", false, 1},
        StringToIntCase{"0x1A", false, 0}, StringToIntCase{"42\n", false, 42},
        StringToIntCase{std::string("4\0"
                                    "2",
                                    3),
                        false, 4}));

} // namespace
