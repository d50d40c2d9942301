// A whole image written through the link as real hardware would receive it: port
// found in the device tree, opened by detection, every page sent as its two packets.
#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

TEST(WholeImage, FlashHoldsTheFileAfterEveryPageIsWritten) {
    std::vector<unsigned char> bytes(completeImageSize);
    std::mt19937 random(7);
    for (unsigned char& byte : bytes) {
        byte = static_cast<unsigned char>(random());
    }
    const fs::path path =
        fs::temp_directory_path() / ("razurar-whole-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), completeImageSize);

    emulator::InstrumentEmulator instrument;
    emulator::FakeDeviceTree tree(instrument.devicePath());
    linktest::SerialLink link;
    std::string deviceKey;
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    ASSERT_TRUE(eraseFlash(link.port, link.timer));

    const BinaryFile image(path.string(), deviceKey);
    fs::remove(path);
    for (const FlashPage& page : image.pages) {
        ASSERT_TRUE(writeFlashUpper(link.port, page.upperPacket(), link.timer));
        ASSERT_TRUE(writeFlashLower(link.port, page.lowerPacket(), link.timer));
    }
    resetDevice(link.port);

    EXPECT_EQ(instrument.readFlash(emulator::InstrumentEmulator::flashStart, completeImageSize),
              std::vector<uint8_t>(bytes.begin(), bytes.end()));
    EXPECT_EQ(instrument.badPackets(), 0);
    EXPECT_TRUE(linktest::eventually([&] { return instrument.resets() == 1; }));
}

} // namespace
