// The image reader: pages and packets for files of every size that matters, the
// version and id fields of a complete image, and files that cannot be read; and the
// one reading a programming run makes of its file.
#include "link/Binaryfile.h"
#include "tests/platform/SlowFileSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

const std::string instrumentKey = "VID_03EB&PID_2404";
constexpr uint32_t firstAddress = 0x0040C000;

// Bytes that differ from page to page and from half to half.
Bytes imageBytes(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>((i * 7 + i / 251) % 253 + 1);
    }
    return bytes;
}

void storeLittleEndian(Bytes& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<unsigned char>(static_cast<uint32_t>(value) >> (8 * i));
    }
}

uint32_t addressOf(const unsigned char* packet) {
    return uint32_t{packet[2]} << 24 | uint32_t{packet[3]} << 16 | uint32_t{packet[4]} << 8 | packet[5];
}

class ImageFile : public testing::Test {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("razurar-images-" + std::to_string(::getpid()));
        fs::create_directories(folder);
        path = (folder / "image.bin").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    void write(const Bytes& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    Bytes completeImage(int32_t version, int32_t id) {
        Bytes bytes = imageBytes(completeImageSize);
        storeLittleEndian(bytes, fileVersionOffset, version);
        storeLittleEndian(bytes, fileIdOffset, id);
        return bytes;
    }

    fs::path folder;
    std::string path;
};

class ImageSize : public ImageFile, public testing::WithParamInterface<size_t> {};

TEST_P(ImageSize, BecomesPagesOfTwoPacketsEach) {
    const size_t size = GetParam();
    const Bytes bytes = imageBytes(size);
    write(bytes);

    const BinaryFile image(path, instrumentKey);
    ASSERT_EQ(image.pages.size(), (size + pageSize - 1) / pageSize);
    Bytes padded = bytes;
    padded.resize(image.pages.size() * pageSize, 0x00);
    for (size_t i = 0; i < image.pages.size(); ++i) {
        const FlashPage& page = image.pages[i];
        const uint32_t address = firstAddress + static_cast<uint32_t>(i * pageSize);
        const auto data = padded.begin() + static_cast<std::ptrdiff_t>(i * pageSize);
        for (auto [packet, code, half] :
             {std::tuple{page.lowerPacket(), 0xB6, 0}, std::tuple{page.upperPacket(), 0xB5, 1}}) {
            ASSERT_EQ(packet[0], 0xFF) << i;
            ASSERT_EQ(packet[1], code) << i;
            ASSERT_EQ(addressOf(packet), address) << i;
            ASSERT_EQ(packet[6], 0x00) << i;
            ASSERT_TRUE(std::equal(packet + 7, packet + packetSize, data + half * 256)) << i;
        }
    }
    EXPECT_EQ(image.version, -1);
    EXPECT_EQ(readFileVersion(path), -1);
    EXPECT_EQ(readFileId(path), -1);
}

// A run's reading holds the same pages as BinaryFile for every file that fits the
// flash area, and refuses a larger one.
TEST_P(ImageSize, ReadOnceForARunAsTheSamePagesWhenTheyFitTheFlashArea) {
    const size_t size = GetParam();
    write(imageBytes(size));

    if (size > static_cast<size_t>(completeImageSize)) {
        try {
            readFirmwareImage(path, instrumentKey);
            ADD_FAILURE() << "a file past the flash area was read";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "File too large for the device's flash (" +
                                                     std::to_string(size) + " bytes, at most 2048000)");
        }
        return;
    }
    const FirmwareImage reading = readFirmwareImage(path, instrumentKey);
    const BinaryFile image(path, instrumentKey);
    ASSERT_EQ(reading.pages.size(), image.pages.size());
    for (size_t i = 0; i < image.pages.size(); ++i) {
        ASSERT_TRUE(reading.pages[i].bytes == image.pages[i].bytes) << i;
    }
    EXPECT_EQ(reading.version, -1);
    EXPECT_EQ(reading.id, -1);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ImageSize, testing::Values(0, 1, 511, 512, 513, 2047999, 2048001),
                         [](const auto& info) { return "Bytes" + std::to_string(info.param); });

TEST_F(ImageFile, CompleteImageSpansTheFlashArea) {
    write(completeImage(10203, 1234));
    const BinaryFile image(path, instrumentKey);
    ASSERT_EQ(image.pages.size(), 4000u);
    EXPECT_EQ(addressOf(image.pages.back().lowerPacket()), 0x005FFE00u);
    EXPECT_EQ(addressOf(image.pages[1].upperPacket()), 0x0040C200u);
    EXPECT_EQ(image.version, 10203);
    EXPECT_EQ(readFileVersion(path), 10203);
    EXPECT_EQ(readFileId(path), 1234);
}

TEST_F(ImageFile, CompleteImageReadOnceForARunHoldsItsVersionAndId) {
    write(completeImage(10203, 1234));
    const FirmwareImage reading = readFirmwareImage(path, instrumentKey);
    ASSERT_EQ(reading.pages.size(), 4000u);
    EXPECT_EQ(addressOf(reading.pages.back().lowerPacket()), 0x005FFE00u);
    EXPECT_EQ(reading.version, 10203);
    EXPECT_EQ(reading.id, 1234);
}

// The size alone refuses it: its holes are never read.
TEST_F(ImageFile, FileFarLargerThanTheFlashAreaIsRefusedFromItsSize) {
    std::ofstream(path, std::ios::binary).close();
    fs::resize_file(path, std::uintmax_t{3} << 30);
    try {
        readFirmwareImage(path, instrumentKey);
        ADD_FAILURE() << "a file past the flash area was read";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(),
                     "File too large for the device's flash (3221225472 bytes, at most 2048000)");
    }
}

TEST_F(ImageFile, LongerFileGoesOnPastTheArea) {
    write(imageBytes(completeImageSize + 1));
    const BinaryFile image(path, instrumentKey);
    ASSERT_EQ(image.pages.size(), 4001u);
    EXPECT_EQ(addressOf(image.pages.back().lowerPacket()), 0x00600000u);
}

struct FieldCase {
    int32_t stored;
    int32_t version; // as read from the version field
    int32_t id;      // as read from the id field
};

class ImageField : public ImageFile, public testing::WithParamInterface<FieldCase> {};

TEST_P(ImageField, CountsOnlyFromItsLowestValue) {
    write(completeImage(GetParam().stored, GetParam().stored));
    EXPECT_EQ(readFileVersion(path), GetParam().version);
    EXPECT_EQ(readFileId(path), GetParam().id);
    const BinaryFile image(path, instrumentKey);
    EXPECT_EQ(image.version, GetParam().version);
    EXPECT_EQ(image.pages.size(), 4000u);
    const FirmwareImage reading = readFirmwareImage(path, instrumentKey);
    EXPECT_EQ(reading.version, GetParam().version);
    EXPECT_EQ(reading.id, GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Values, ImageField,
                         testing::Values(FieldCase{-7, -1, -1}, FieldCase{0, -1, -1}, FieldCase{1, -1, 1},
                                         FieldCase{4, -1, 4}, FieldCase{5, 5, 5},
                                         FieldCase{0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF}));

TEST_F(ImageFile, UnreadablePathsGiveNoImage) {
    const std::string fifo = (folder / "pipe.bin").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& unreadable : {(folder / "missing.bin").string(), folder.string(), fifo}) {
        try {
            BinaryFile image(unreadable, instrumentKey);
            ADD_FAILURE() << unreadable << " was read";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot open file") << unreadable;
        }
        try {
            readFirmwareImage(unreadable, instrumentKey);
            ADD_FAILURE() << unreadable << " was read for a run";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Cannot open file") << unreadable;
        }
        EXPECT_EQ(readFileVersion(unreadable), -1) << unreadable;
        EXPECT_EQ(readFileId(unreadable), -1) << unreadable;
    }
}

// A complete image on a file system that opens it but fails every read (a failing
// disk, a share whose server has gone): nothing of it is taken.
TEST_F(ImageFile, FileWhoseEveryReadFailsGivesNoImage) {
    const std::string mountPoint = (folder / "failing").string();
    fs::create_directory(mountPoint);
    SlowFileSystem failing(mountPoint, SlowFileSystem::Mode::FailingReads, completeImageSize);
    if (!failing.mounted()) {
        GTEST_SKIP() << "no FUSE mount here: " << failing.failure();
    }
    const std::string file = failing.filePath();
    ASSERT_EQ(fs::file_size(file), static_cast<std::uintmax_t>(completeImageSize));

    for (const auto& [name, read] :
         {std::pair<const char*, std::function<void()>>{"BinaryFile",
                                                        [&] { BinaryFile image(file, instrumentKey); }},
          std::pair<const char*, std::function<void()>>{"readFirmwareImage",
                                                        [&] { readFirmwareImage(file, instrumentKey); }}}) {
        const int readsBefore = failing.readRequests();
        try {
            read();
            ADD_FAILURE() << name << " read a file whose reads fail";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Error in reading file") << name;
        }
        EXPECT_GT(failing.readRequests(), readsBefore) << name << " did not try to read";
    }
    EXPECT_EQ(readFileVersion(file), -1);
    EXPECT_EQ(readFileId(file), -1);
}

TEST_F(ImageFile, FileWithoutReadPermissionCannotBeOpened) {
    write(completeImage(10203, 1234));
    fs::permissions(path, fs::perms::none);
    if (access(path.c_str(), R_OK) == 0) {
        GTEST_SKIP() << "this user reads every file";
    }
    EXPECT_THROW(BinaryFile(path, instrumentKey), std::runtime_error);
    EXPECT_THROW(readFirmwareImage(path, instrumentKey), std::runtime_error);
    EXPECT_EQ(readFileVersion(path), -1);
}

TEST_F(ImageFile, UnknownDeviceKeyIsRefused) {
    write(imageBytes(512));
    EXPECT_THROW(BinaryFile(path, "VID_FFFF&PID_0000"), std::runtime_error);
    EXPECT_THROW(readFirmwareImage(path, "VID_FFFF&PID_0000"), std::runtime_error);
}

} // namespace
