#include "programming/FirmwareTrailer.h"

#include "link/Binaryfile.h"
#include "tests/programming/FaultyFileForUpdate.h"
#include "tests/support/LoggerTestSupport.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The table is filled by another unit's static initialisation: looked up when used.
FlashArea instrumentArea() {
    return supportedDevices.at("VID_03EB&PID_2404");
}
// 0x1000 up to 0x1200 with the start stored byte-swapped, as the table stores it:
// a complete image of this area is 512 bytes.
const FlashArea smallArea{0x00100000u, 0x1200u};

std::string randomBytes(std::size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes) {
        byte = static_cast<char>(generator() & 0xFF);
    }
    return bytes;
}

std::string sha1Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

// The whole file as its trailer must read after stamping.
std::string stamped(const std::string& original) {
    const std::size_t size = original.size();
    std::string expected = original;
    expected[size - 128] = '\x80';
    const uint32_t bits = static_cast<uint32_t>(size * 8 - 1024);
    for (int i = 0; i < 4; ++i) {
        expected[size - 68 + i] = static_cast<char>(bits >> (24 - 8 * i));
    }
    expected.replace(size - 64, 20, sha1Of(original.substr(0, size - 128)));
    expected.replace(size - 44, 44, std::string(44, '\xFF'));
    return expected;
}

class FirmwareTrailerTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "trailer-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        path = (folder / "firmware.bin").string();
    }
    void TearDown() override { fs::remove_all(folder); }

    void writeImage(const std::string& bytes) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    std::string imageBytes() const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path folder;
    std::string path;
};

TEST_F(FirmwareTrailerTest, CompleteImageGetsItsTrailer) {
    std::string image = randomBytes(completeImageSize, 1);
    writeImage(image);
    stampFirmwareTrailer(path, instrumentArea());

    const std::string after = imageBytes();
    ASSERT_EQ(after.size(), static_cast<std::size_t>(completeImageSize));
    EXPECT_EQ(after, stamped(image));
    // The length field of a complete image, as the instrument expects it.
    EXPECT_EQ(after.substr(completeImageSize - 68, 4), std::string("\x00\xF9\xFC\x00", 4));
}

TEST_F(FirmwareTrailerTest, StampingTwiceWritesTheSameBytes) {
    writeImage(randomBytes(512, 2));
    stampFirmwareTrailer(path, smallArea);
    const std::string once = imageBytes();
    stampFirmwareTrailer(path, smallArea);
    EXPECT_EQ(imageBytes(), once);
}

TEST_F(FirmwareTrailerTest, DigestCoversTheBodyButNotTheKeptTrailerBytes) {
    std::string image = randomBytes(512, 3);
    writeImage(image);
    stampFirmwareTrailer(path, smallArea);
    const std::string first = imageBytes();

    std::string changedKept = first;
    changedKept[512 - 100] ^= 0x55; // one of the 59 bytes the trailer leaves alone
    writeImage(changedKept);
    stampFirmwareTrailer(path, smallArea);
    EXPECT_EQ(imageBytes(), changedKept);

    std::string changedBody = first;
    changedBody[200] ^= 0x01;
    writeImage(changedBody);
    stampFirmwareTrailer(path, smallArea);
    EXPECT_NE(imageBytes().substr(512 - 64, 20), first.substr(512 - 64, 20));
    EXPECT_EQ(imageBytes(), stamped(changedBody));
}

class OtherSizeTest : public FirmwareTrailerTest, public ::testing::WithParamInterface<int> {};

TEST_P(OtherSizeTest, FileIsLeftUnchanged) {
    const std::string image = randomBytes(static_cast<std::size_t>(GetParam()), 4);
    writeImage(image);
    EXPECT_NO_THROW(stampFirmwareTrailer(path, instrumentArea()));
    EXPECT_EQ(imageBytes(), image);
}

INSTANTIATE_TEST_SUITE_P(Sizes, OtherSizeTest, ::testing::Values(128, 4096, 2047999, 2048001));

class NoHashedPartTest : public FirmwareTrailerTest, public ::testing::WithParamInterface<int> {};

TEST_P(NoHashedPartTest, RaisesAndWritesNothing) {
    const std::string image = randomBytes(static_cast<std::size_t>(GetParam()), 5);
    writeImage(image);
    try {
        stampFirmwareTrailer(path, FlashArea{0x00100000u, 0x1000u + static_cast<uint32_t>(GetParam())});
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
    }
    EXPECT_EQ(imageBytes(), image);
}

INSTANTIATE_TEST_SUITE_P(Sizes, NoHashedPartTest, ::testing::Values(0, 1, 127));

TEST_F(FirmwareTrailerTest, UnreadableFileRaises) {
    EXPECT_THROW(stampFirmwareTrailer((folder / "missing.bin").string(), instrumentArea()),
                 std::runtime_error);
    EXPECT_THROW(stampFirmwareTrailer(folder.string(), instrumentArea()), std::runtime_error);
}

TEST_F(FirmwareTrailerTest, NamedPipeRaisesWithoutWaitingForAWriter) {
    const std::string pipe = (folder / "pipe.bin").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_THROW(stampFirmwareTrailer(pipe, instrumentArea()), std::runtime_error);
}

struct ReadOnlyCase {
    const char* name;
    fs::perms mode;
    bool refusedBySeam;
};

class ReadOnlyImageTest : public FirmwareTrailerTest, public ::testing::WithParamInterface<ReadOnlyCase> {};

// Whoever runs the tool, the superuser included: a file its owner may not write is
// left unchanged, and one warning says that its trailer is not fresh.
TEST_P(ReadOnlyImageTest, IsLeftUnchangedWithOneWarning) {
    const std::string image = randomBytes(512, 6);
    writeImage(image);
    fs::permissions(path, GetParam().mode);
    drainLog();
    if (GetParam().refusedBySeam) {
        EXPECT_NO_THROW(stampFirmwareTrailer(path, smallArea, [](const std::string&) { return nullptr; }));
    } else {
        EXPECT_NO_THROW(stampFirmwareTrailer(path, smallArea));
    }
    EXPECT_EQ(imageBytes(), image);
    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::Warning);
    EXPECT_EQ(entries[0].text, "Firmware file '" + path + "' cannot be written: its trailer could not be updated\n");
}

constexpr fs::perms readable = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

INSTANTIATE_TEST_SUITE_P(
    Modes, ReadOnlyImageTest,
    ::testing::Values(ReadOnlyCase{"RefusedByTheOpener", readable | fs::perms::owner_write, true},
                      ReadOnlyCase{"ReadableByAll", readable, false},
                      ReadOnlyCase{"OwnerOnly", fs::perms::owner_read, false},
                      ReadOnlyCase{"OthersMayWrite", readable | fs::perms::group_write | fs::perms::others_write,
                                   false}),
    [](const ::testing::TestParamInfo<ReadOnlyCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareTrailerTest, WritableImageIsStampedWithoutALogLine) {
    const std::string image = randomBytes(512, 6);
    writeImage(image);
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    drainLog();
    stampFirmwareTrailer(path, smallArea);
    EXPECT_EQ(imageBytes(), stamped(image));
    EXPECT_TRUE(drainLog().empty());
}

struct WriteFault {
    const char* name;
    FaultyFileForUpdate::Faults faults;
    const char* systemMessage;
};

class WriteFaultTest : public FirmwareTrailerTest, public ::testing::WithParamInterface<WriteFault> {};

TEST_P(WriteFaultTest, FailureRaisesAndTheNextStampingRepairs) {
    const std::string image = randomBytes(512, 7);
    writeImage(image);
    const FaultyFileForUpdate::Faults faults = GetParam().faults;
    try {
        stampFirmwareTrailer(path, smallArea, [faults](const std::string& file) {
            return std::make_unique<FaultyFileForUpdate>(openFileForUpdate(file), faults);
        });
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        const std::string text = error.what();
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find(GetParam().systemMessage), std::string::npos) << text;
    }
    EXPECT_EQ(imageBytes().substr(0, 512 - 128), image.substr(0, 512 - 128));

    stampFirmwareTrailer(path, smallArea);
    EXPECT_EQ(imageBytes(), stamped(image));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, WriteFaultTest,
    ::testing::Values(WriteFault{"FirstByte", {.bytesBeforeFailure = 0}, "No space left on device"},
                      WriteFault{"InsideTheLength", {.bytesBeforeFailure = 3}, "No space left on device"},
                      WriteFault{"InsideTheDigest", {.bytesBeforeFailure = 15}, "No space left on device"},
                      WriteFault{"LastFillByte", {.bytesBeforeFailure = 68}, "No space left on device"},
                      WriteFault{"Flush", {.failFlush = true}, "Input/output error"},
                      WriteFault{"Close", {.failClose = true}, "Input/output error"}),
    [](const ::testing::TestParamInfo<WriteFault>& info) { return std::string(info.param.name); });

} // namespace
