#include "platform/version/ElfSection.h"
#include "platform/version/VersionResource.h"
#include "tests/platform/ElfImageBuilder.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

namespace {

constexpr VersionStringEntry moduleStrings[] = {{"ProductName", "Probe"}, {"Comments", "a test module"}};
constexpr auto moduleResource =
    encodeVersionResource<versionResourceSize(moduleStrings)>({7, 8, 9, 10}, 0x0409, 0x04E4, moduleStrings);

const std::string resourceBytes(moduleResource.begin(), moduleResource.end());

std::vector<ElfTestSection> typicalSections() {
    return {{".text", "\x90\x90\xC3"}, {".vexa_version", resourceBytes}, {".comment", "GCC"}};
}
// Indexes in the section table: null, .text, .vexa_version, .comment, .shstrtab.
constexpr std::size_t resourceIndex = 2;
constexpr std::size_t namesIndex = 4;

struct ElfKind {
    const char* name;
    bool wide;
    bool bigEndian;
};

class ElfSectionKindTest : public ::testing::TestWithParam<ElfKind> {
protected:
    TempDirectory directory;
};

TEST_P(ElfSectionKindTest, FindsTheSectionByName) {
    const ElfImage image(GetParam().wide, GetParam().bigEndian, typicalSections());
    const std::string path = directory.write("module", image.bytes);

    EXPECT_EQ(readElfSection(path, ".vexa_version"), resourceBytes);
    EXPECT_EQ(readElfSection(path, ".comment"), "GCC");
    EXPECT_EQ(readElfSection(path, ".missing"), std::nullopt);

    const std::optional<VersionResource> resource = readVersionResource(path);
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->fileVersion.major, 7);
    EXPECT_EQ(resource->fileVersion.minor, 8);
    EXPECT_EQ(resource->fileVersion.release, 9);
    EXPECT_EQ(resource->fileVersion.build, 10);
    EXPECT_EQ(resource->strings.at("Comments"), "a test module");
}

// The section table is at the end of the file, so every cut loses it.
TEST_P(ElfSectionKindTest, EveryTruncationGivesNoSection) {
    const ElfImage image(GetParam().wide, GetParam().bigEndian, typicalSections());
    for (std::size_t length = 0; length < image.bytes.size(); ++length) {
        const std::string path = directory.write("cut", image.bytes.substr(0, length));
        ASSERT_EQ(readElfSection(path, ".vexa_version"), std::nullopt) << "length " << length;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, ElfSectionKindTest,
                         ::testing::Values(ElfKind{"Elf64Little", true, false},
                                           ElfKind{"Elf64Big", true, true},
                                           ElfKind{"Elf32Little", false, false},
                                           ElfKind{"Elf32Big", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ElfSectionTest, ReadsTheCountAndNamesIndexKeptInSectionZero) {
    TempDirectory directory;
    ElfImage image(true, false, typicalSections());
    const std::size_t count = typicalSections().size() + 2;
    image.setHeader(ElfImage::HeaderField::SectionCount, 0);
    image.setSection(0, ElfImage::SectionField::Size, count);
    image.setHeader(ElfImage::HeaderField::NamesIndex, 0xFFFF);
    image.setSection(0, ElfImage::SectionField::Link, count - 1);

    EXPECT_EQ(readElfSection(directory.write("extended", image.bytes), ".vexa_version"), resourceBytes);
}

struct Damage {
    const char* name;
    std::function<void(ElfImage&)> apply;
};

class ElfSectionDamageTest : public ::testing::TestWithParam<Damage> {};

TEST_P(ElfSectionDamageTest, DamagedFileGivesNoSection) {
    TempDirectory directory;
    for (const bool wide : {true, false}) {
        ElfImage image(wide, !wide, typicalSections());
        GetParam().apply(image);
        const std::string path = directory.write("damaged", image.bytes);
        EXPECT_EQ(readElfSection(path, ".vexa_version"), std::nullopt) << (wide ? "64-bit" : "32-bit");
        EXPECT_EQ(readVersionResource(path), std::nullopt);
    }
}

using Header = ElfImage::HeaderField;
using Field = ElfImage::SectionField;

INSTANTIATE_TEST_SUITE_P(
    Cases, ElfSectionDamageTest,
    ::testing::Values(
        Damage{"BadMagic", [](ElfImage& image) { image.bytes[1] = 'X'; }},
        Damage{"UnknownClass", [](ElfImage& image) { image.bytes[4] = 3; }},
        Damage{"UnknownByteOrder", [](ElfImage& image) { image.bytes[5] = 0; }},
        Damage{"NoSectionTable", [](ElfImage& image) { image.setHeader(Header::SectionTableOffset, 0); }},
        Damage{"TablePastTheEnd",
               [](ElfImage& image) { image.setHeader(Header::SectionTableOffset, image.bytes.size()); }},
        Damage{"TableOffsetWrapsAround",
               [](ElfImage& image) { image.setHeader(Header::SectionTableOffset, 0xFFFFFFFFFFFFFFF0); }},
        Damage{"EntriesTooSmall", [](ElfImage& image) { image.setHeader(Header::SectionEntrySize, 8); }},
        Damage{"MoreSectionsThanTheFileHolds",
               [](ElfImage& image) { image.setHeader(Header::SectionCount, 0xFFFE); }},
        Damage{"NamesIndexOutOfRange", [](ElfImage& image) { image.setHeader(Header::NamesIndex, 40); }},
        Damage{"NamesPastTheEnd",
               [](ElfImage& image) { image.setSection(namesIndex, Field::Offset, image.bytes.size() + 1); }},
        Damage{"NamesHuge", [](ElfImage& image) { image.setSection(namesIndex, Field::Size, 0xFFFFFFFF); }},
        Damage{"NameOffsetOutsideTheNames",
               [](ElfImage& image) { image.setSection(resourceIndex, Field::Name, 100000); }},
        Damage{"SectionPastTheEnd",
               [](ElfImage& image) { image.setSection(resourceIndex, Field::Offset, image.bytes.size()); }},
        Damage{"SectionRunsOffTheEnd",
               [](ElfImage& image) { image.setSection(resourceIndex, Field::Size, image.bytes.size()); }},
        Damage{"SectionAboveTheSizeLimit",
               [](ElfImage& image) {
                   image.bytes.resize(elfSectionSizeLimit + 4096);
                   image.setSection(resourceIndex, Field::Size, elfSectionSizeLimit + 1);
               }},
        Damage{"SectionWithoutFileContents",
               [](ElfImage& image) { image.setSection(resourceIndex, Field::Type, 8); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
