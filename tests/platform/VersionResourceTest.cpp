#include "platform/version/VersionResource.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

constexpr VersionStringEntry sampleStrings[] = {
    {"ProductName", "Sample"}, {"LegalCopyright", "(C) nobody"}, {"Comments", ""}};
constexpr auto sampleResource = encodeVersionResource<versionResourceSize(sampleStrings)>(
    {1, 0, 65535, 2}, 0x0409, 0x04E4, sampleStrings);

const std::string sampleBytes(sampleResource.begin(), sampleResource.end());

TEST(VersionResourceTest, ModuleBuiltWithItsOwnVersionAndStrings) {
    const std::optional<VersionResource> resource = readVersionResource(VERSION_MODULE_PATH);
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->fileVersion.major, 1);
    EXPECT_EQ(resource->fileVersion.minor, 2);
    EXPECT_EQ(resource->fileVersion.release, 3);
    EXPECT_EQ(resource->fileVersion.build, 4);
    EXPECT_EQ(resource->language, 0x0409);
    EXPECT_EQ(resource->codePage, 0x04E4);
    // The build step passes any text through unchanged, quotes, backslashes and UTF-8 included.
    EXPECT_EQ(resource->strings.at("ProductName"), "Probe \"module\" \\ \xC3\xA9");
    EXPECT_EQ(resource->strings.at("LegalCopyright"), "");
    EXPECT_EQ(resource->strings.at("Comments"), "Second; line");
}

TEST(VersionResourceTest, ProgramBuiltWithTheLargestNumbersAndTheDefaultStrings) {
    const std::optional<VersionResource> resource = readVersionResource(VERSION_PROGRAM_PATH);
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->fileVersion.major, 65535);
    EXPECT_EQ(resource->fileVersion.minor, 0);
    EXPECT_EQ(resource->fileVersion.release, 65535);
    EXPECT_EQ(resource->fileVersion.build, 0);
    EXPECT_EQ(resource->strings.at("ProductName"), "VEXA Razurar");
    EXPECT_EQ(resource->strings.at("LegalCopyright"), "Copyright (C) 2026 VEXA");
    EXPECT_EQ(resource->strings.at("Comments"), "Firmware programming tool for VEXA instruments");
    EXPECT_EQ(resource->strings.size(), 3u);
}

TEST(VersionResourceTest, FilesWithoutAResourceGiveNone) {
    TempDirectory directory;
    EXPECT_EQ(readVersionResource((directory.path / "missing").string()), std::nullopt);
    EXPECT_EQ(readVersionResource(directory.path.string()), std::nullopt);
    EXPECT_EQ(readVersionResource(directory.write("empty", "")), std::nullopt);
    EXPECT_EQ(readVersionResource(directory.write("text", "just some text\n")), std::nullopt);
    EXPECT_EQ(readVersionResource(""), std::nullopt);
    // An ELF file without the section: this test program.
    EXPECT_EQ(readVersionResource("/proc/self/exe"), std::nullopt);
}

TEST(VersionResourceTest, ParsesTheEncodedBytes) {
    const std::optional<VersionResource> resource = parseVersionResource(sampleBytes);
    ASSERT_TRUE(resource.has_value());
    EXPECT_EQ(resource->fileVersion.release, 65535);
    EXPECT_EQ(resource->fileVersion.build, 2);
    EXPECT_EQ(resource->strings.at("LegalCopyright"), "(C) nobody");
    EXPECT_EQ(resource->strings.at("Comments"), "");
}

TEST(VersionResourceTest, EveryCutOfTheBytesIsRefused) {
    for (std::size_t length = 0; length < sampleBytes.size(); ++length) {
        EXPECT_EQ(parseVersionResource(std::string_view(sampleBytes).substr(0, length)), std::nullopt)
            << "length " << length;
    }
}

TEST(VersionResourceTest, OtherSignatureOrLayoutIsRefused) {
    std::string otherSignature = sampleBytes;
    otherSignature[0] ^= 1;
    EXPECT_EQ(parseVersionResource(otherSignature), std::nullopt);
    std::string otherLayout = sampleBytes;
    otherLayout[4] = 2;
    EXPECT_EQ(parseVersionResource(otherLayout), std::nullopt);
}

} // namespace
