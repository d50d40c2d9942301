// A run that ends in a failure leaves the port open. When the instrument is then
// unplugged and plugged in again, the open port is dead: detection counts it as
// closed and opens the instrument again, so the first connection after the replug
// works.
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

using emulator::Behaviour;
using emulator::FakeDeviceTree;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::takeLog;

struct FailedRun {
    const char* name;
    std::function<void(Behaviour&)> twist;
    // The command at which the run ended; false, with the port left open.
    std::function<bool(linktest::SerialLink&)> lastCommand;
};

const std::array<unsigned char, 512> packet = [] {
    std::array<unsigned char, 512> bytes{};
    bytes[0] = 0xFF;
    bytes[1] = 0xB5;
    return bytes;
}();

bool erase(linktest::SerialLink& link) {
    return eraseFlash(link.port, link.timer);
}

bool writePacket(linktest::SerialLink& link) {
    return writeFlashUpper(link.port, packet.data(), link.timer);
}

class ReplugAfterFailedRun : public testing::TestWithParam<FailedRun> {
protected:
    void SetUp() override { takeLog(); }
    void TearDown() override {
        setConnectPrompt(nullptr);
        takeLog();
    }
};

TEST_P(ReplugAfterFailedRun, ConnectsAtTheFirstTry) {
    Behaviour behaviour;
    GetParam().twist(behaviour);
    auto instrument = std::make_unique<InstrumentEmulator>(behaviour);
    FakeDeviceTree tree(instrument->devicePath());
    linktest::SerialLink link;
    std::string deviceKey;
    ASSERT_TRUE(connectDevice(link.port, deviceKey));
    EXPECT_FALSE(GetParam().lastCommand(link));
    ASSERT_TRUE(link.port.is_open());

    // Unplugged (no one told) and plugged in again: a new terminal behind the same name.
    instrument->vanish();
    tree.unplug();
    instrument = std::make_unique<InstrumentEmulator>();
    tree.plug(instrument->devicePath());
    takeLog();
    int prompts = 0;
    setConnectPrompt([&](const std::string&) {
        ++prompts;
        return true;
    });

    ASSERT_TRUE(connectDevice(link.port, deviceKey));
    EXPECT_EQ(prompts, 0);
    EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
    EXPECT_EQ(instrument->modeQueries(), 1);
    // Nothing failed on the way: no "clean buffer" or command error.
    EXPECT_EQ(takeLog(), (std::vector<Entry>{{LogLevel::Debug, "queryDeviceMode ask\n"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, ReplugAfterFailedRun,
    testing::Values(FailedRun{"EraseFailed", [](Behaviour& b) { b.eraseStatus = 0xFF; }, erase},
                    FailedRun{"SilentInstrument", [](Behaviour& b) { b.silentPackets = true; }, writePacket},
                    FailedRun{"PacketsFail", [](Behaviour& b) { b.failEveryNthPacket = 1; }, writePacket}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
