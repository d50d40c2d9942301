// Every command's outcomes and texts against the emulator, and the failure path
// when the device has gone.
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <functional>
#include <sys/ioctl.h>

namespace {

using emulator::Behaviour;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::takeLog;
using linktest::withoutByteTimeouts;
using Bytes = std::vector<uint8_t>;

constexpr uint32_t firstPage = InstrumentEmulator::flashStart;

std::array<unsigned char, 263> packet(uint8_t code, uint32_t address, uint8_t fill) {
    std::array<unsigned char, 263> bytes{};
    bytes[0] = 0xFF;
    bytes[1] = code;
    bytes[2] = uint8_t(address >> 24);
    bytes[3] = uint8_t(address >> 16);
    bytes[4] = uint8_t(address >> 8);
    bytes[5] = uint8_t(address);
    for (int i = 0; i < 256; ++i) {
        bytes[7 + i] = uint8_t(fill + i);
    }
    return bytes;
}

const auto upperPacket = packet(0xB5, firstPage, 0x40);
const auto lowerPacket = packet(0xB6, firstPage, 0x80);

// A command run for its result: true/false as 1/0, values as they are.
using Command = std::function<int64_t(boost::asio::serial_port&, boost::asio::steady_timer&)>;

const Command runQueryDeviceMode = [](auto& port, auto& timer) {
    return int64_t{queryDeviceMode(port, timer)};
};
const Command runEraseFlash = [](auto& port, auto& timer) { return int64_t{eraseFlash(port, timer)}; };
const Command runWriteFlashUpper = [](auto& port, auto& timer) {
    return int64_t{writeFlashUpper(port, upperPacket.data(), timer)};
};
const Command runWriteFlashLower = [](auto& port, auto& timer) {
    return int64_t{writeFlashLower(port, lowerPacket.data(), timer)};
};
const Command runAskDeviceVersion = [](auto& port, auto& timer) {
    return int64_t{askDeviceVersion(port, timer)};
};
const Command runAskIdDevice = [](auto& port, auto& timer) { return int64_t{askIdDevice(port, timer)}; };
const Command runResetDevice = [](auto& port, auto&) {
    resetDevice(port);
    return int64_t{0};
};

Entry debug(const std::string& text) {
    return {LogLevel::Debug, text + "\n"};
}
Entry error(const std::string& text) {
    return {LogLevel::Error, text + "\n"};
}

struct OutcomeCase {
    const char* name;
    Command command;
    std::function<void(Behaviour&)> instrument;
    int64_t result;
    std::vector<Entry> log; // without the byte attempts' time-outs
};

class CommandOutcome : public testing::TestWithParam<OutcomeCase> {};

TEST_P(CommandOutcome, ReturnsAndLogsAsTheReplyDeserves) {
    Behaviour behaviour;
    behaviour.version = 123456;
    behaviour.id = 123456;
    GetParam().instrument(behaviour);
    InstrumentEmulator instrument(behaviour);
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    takeLog();

    EXPECT_EQ(GetParam().command(link.port, link.timer), GetParam().result);
    EXPECT_EQ(withoutByteTimeouts(takeLog()), GetParam().log);
    // A reply, however wrong or missing, leaves the port open.
    EXPECT_TRUE(link.port.is_open());
}

void healthy(Behaviour&) {}

INSTANTIATE_TEST_SUITE_P(
    Replies, CommandOutcome,
    testing::Values(
        OutcomeCase{"ModeDone", runQueryDeviceMode, healthy, 1, {debug("queryDeviceMode ask")}},
        OutcomeCase{"ModeShort",
                    runQueryDeviceMode,
                    [](Behaviour& b) { b.shortReplyBytes = 2; },
                    0,
                    {debug("queryDeviceMode ask"), error("query device mode no response")}},
        OutcomeCase{"ModeSilent",
                    runQueryDeviceMode,
                    [](Behaviour& b) { b.answerModeQuery = false; },
                    0,
                    {debug("queryDeviceMode ask"), error("query device mode no response")}},
        OutcomeCase{"ModeWrongStatus",
                    runQueryDeviceMode,
                    [](Behaviour& b) { b.modeStatus = 0x01; },
                    0,
                    {debug("queryDeviceMode ask"), error("ff b2 1 != 0xFF 0xB2 0x00 (query device mode)")}},
        OutcomeCase{"ModeWrongBytes",
                    runQueryDeviceMode,
                    [](Behaviour& b) {
                        b.wrongReply = Bytes{0x0A, 0xB2, 0x00};
                    },
                    0,
                    {debug("queryDeviceMode ask"), error("a b2 0 != 0xFF 0xB2 0x00 (query device mode)")}},
        OutcomeCase{"EraseDone",
                    runEraseFlash,
                    healthy,
                    1,
                    {debug("eraseFlash ask"), {LogLevel::Success, "Erase completed\n"}}},
        OutcomeCase{"EraseFailed",
                    runEraseFlash,
                    [](Behaviour& b) { b.eraseStatus = 0xFF; },
                    0,
                    {debug("eraseFlash ask"), error("Erase flash failed")}},
        OutcomeCase{"EraseWrongStatus",
                    runEraseFlash,
                    [](Behaviour& b) { b.eraseStatus = 0x07; },
                    0,
                    {debug("eraseFlash ask"), error("ff b4 7 != 0xFF 0xB4 0x00 or 0xFF (erase flash)")}},
        OutcomeCase{"EraseWrongCommand",
                    runEraseFlash,
                    [](Behaviour& b) {
                        b.wrongReply = Bytes{0xFF, 0xB2, 0xFF};
                    },
                    0,
                    {debug("eraseFlash ask"), error("ff b2 ff != 0xFF 0xB4 0x00 or 0xFF (erase flash)")}},
        OutcomeCase{"UpperDone", runWriteFlashUpper, healthy, 1, {}},
        OutcomeCase{"UpperFailedIsWrong",
                    runWriteFlashUpper,
                    [](Behaviour& b) { b.failFirstPackets = 1; },
                    0,
                    {error("ff b5 ff != 0xFF 0xB5 0x00 (write flash upper)")}},
        OutcomeCase{"UpperOtherPacketsCode",
                    runWriteFlashUpper,
                    [](Behaviour& b) {
                        b.wrongReply = Bytes{0xFF, 0xB6, 0x00};
                    },
                    0,
                    {error("ff b6 0 != 0xFF 0xB5 0x00 (write flash upper)")}},
        OutcomeCase{"UpperSilent",
                    runWriteFlashUpper,
                    [](Behaviour& b) { b.silentPackets = true; },
                    0,
                    {error("response flash upper")}},
        OutcomeCase{"LowerDone", runWriteFlashLower, healthy, 1, {}},
        OutcomeCase{"LowerFailed",
                    runWriteFlashLower,
                    [](Behaviour& b) { b.failFirstPackets = 1; },
                    0,
                    {error("Write flash lower failed")}},
        OutcomeCase{"LowerOtherPacketsCode",
                    runWriteFlashLower,
                    [](Behaviour& b) {
                        b.wrongReply = Bytes{0xFF, 0xB5, 0x00};
                    },
                    0,
                    {error("ff b5 0 != 0xFF 0xB6 0x00 (write flash lower)")}},
        OutcomeCase{"LowerShort",
                    runWriteFlashLower,
                    [](Behaviour& b) { b.shortReplyBytes = 1; },
                    0,
                    {error("response flash lower")}},
        OutcomeCase{"IdAnswered", runAskIdDevice, healthy, 123456, {debug("askIdDevice ask")}},
        OutcomeCase{
            "IdAllOnes", runAskIdDevice, [](Behaviour& b) { b.id = -1; }, -1, {debug("askIdDevice ask")}},
        OutcomeCase{"IdNegative",
                    runAskIdDevice,
                    [](Behaviour& b) { b.id = -300; },
                    -300,
                    {debug("askIdDevice ask")}},
        OutcomeCase{"IdShort",
                    runAskIdDevice,
                    [](Behaviour& b) { b.shortReplyBytes = 3; },
                    -1,
                    {debug("askIdDevice ask"), {LogLevel::Warning, "ask id device no response\n"}}},
        OutcomeCase{"VersionAnswered", runAskDeviceVersion, healthy, 123456, {debug("askDeviceVersion ask")}},
        OutcomeCase{"VersionSilent",
                    runAskDeviceVersion,
                    [](Behaviour& b) { b.version.reset(); },
                    -1,
                    {debug("askDeviceVersion ask"), debug("no version")}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Commands, PacketsReachFlashUnderTheirAddress) {
    InstrumentEmulator instrument;
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    ASSERT_TRUE(writeFlashUpper(link.port, upperPacket.data(), link.timer));
    ASSERT_TRUE(writeFlashLower(link.port, lowerPacket.data(), link.timer));
    const Bytes flash = instrument.readFlash(firstPage, 512);
    EXPECT_EQ(Bytes(flash.begin(), flash.begin() + 256), Bytes(lowerPacket.begin() + 7, lowerPacket.end()));
    EXPECT_EQ(Bytes(flash.begin() + 256, flash.end()), Bytes(upperPacket.begin() + 7, upperPacket.end()));
}

TEST(Commands, ResetSendsItsRequestAndClosesThePort) {
    InstrumentEmulator instrument;
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    takeLog();
    resetDevice(link.port);
    EXPECT_FALSE(link.port.is_open());
    EXPECT_TRUE(linktest::eventually([&] { return instrument.resets() == 1; }));
    EXPECT_TRUE(takeLog().empty());
}

TEST(Commands, BytesLeftFromAnEarlierExchangeAreDiscarded) {
    Behaviour behaviour;
    behaviour.version = 0x00B2FFFF;
    InstrumentEmulator instrument(behaviour);
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    const unsigned char request[] = {0xFF, 0xB7};
    boost::asio::write(link.port, boost::asio::buffer(request));
    ASSERT_TRUE(linktest::eventually([&] {
        int waiting = 0;
        ioctl(link.port.native_handle(), FIONREAD, &waiting);
        return waiting == 4;
    }));
    EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
}

struct CommandCase {
    const char* name;
    Command command;
    int64_t failure;
};

const auto everyCommand = testing::Values(
    CommandCase{"queryDeviceMode", runQueryDeviceMode, 0}, CommandCase{"eraseFlash", runEraseFlash, 0},
    CommandCase{"writeFlashUpper", runWriteFlashUpper, 0},
    CommandCase{"writeFlashLower", runWriteFlashLower, 0},
    CommandCase{"askDeviceVersion", runAskDeviceVersion, -1}, CommandCase{"askIdDevice", runAskIdDevice, -1},
    CommandCase{"resetDevice", runResetDevice, 0});
const auto commandName = [](const auto& info) { return std::string(info.param.name); };

class EveryCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, OnAClosedPortReturnsAtOnceWithoutATrace) {
    InstrumentEmulator instrument;
    linktest::SerialLink link;
    takeLog();
    EXPECT_EQ(GetParam().command(link.port, link.timer), GetParam().failure);
    EXPECT_FALSE(link.port.is_open());
    EXPECT_TRUE(takeLog().empty());
}

TEST_P(EveryCommand, OnAVanishedDeviceFailsClosesThePortAndLogsTheWrite) {
    InstrumentEmulator instrument;
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    instrument.vanish();
    takeLog();

    EXPECT_EQ(GetParam().command(link.port, link.timer), GetParam().failure);
    EXPECT_FALSE(link.port.is_open());
    const std::vector<Entry> entries = takeLog();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.back().level, LogLevel::Error);
    EXPECT_EQ(entries.back().text.rfind(std::string(GetParam().name) + " : write: ", 0), 0u)
        << entries.back().text;

    // Later commands find the port closed.
    EXPECT_EQ(GetParam().command(link.port, link.timer), GetParam().failure);
    EXPECT_TRUE(takeLog().empty());
}

INSTANTIATE_TEST_SUITE_P(Commands, EveryCommand, everyCommand, commandName);

// The device goes while the command waits for its reply: the command ends at once
// through its failure path instead of retrying for the rest of its limit.
TEST(Commands, DeviceVanishingDuringTheEraseEndsIt) {
    Behaviour behaviour;
    behaviour.eraseDelayMs = 60000;
    InstrumentEmulator instrument(behaviour);
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    std::thread unplug([&] {
        linktest::eventually([&] { return instrument.erases() == 1; });
        instrument.vanish();
    });
    takeLog();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(eraseFlash(link.port, link.timer));
    EXPECT_LT(linktest::secondsSince(start), 9.0);
    unplug.join();
    EXPECT_FALSE(link.port.is_open());
    const std::vector<Entry> entries = withoutByteTimeouts(takeLog());
    ASSERT_FALSE(entries.empty());
    const boost::system::error_code endOfFile = boost::asio::error::eof;
    EXPECT_EQ(entries.back(), error("eraseFlash : read: " + endOfFile.message()));
    EXPECT_FALSE(eraseFlash(link.port, link.timer));
}

TEST(Commands, DeviceVanishingAtAPacketEndsItAtOnce) {
    Behaviour behaviour;
    behaviour.vanishAfterPackets = 1;
    InstrumentEmulator instrument(behaviour);
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());
    ASSERT_TRUE(writeFlashUpper(link.port, upperPacket.data(), link.timer));
    takeLog();
    EXPECT_FALSE(writeFlashLower(link.port, lowerPacket.data(), link.timer));
    EXPECT_FALSE(link.port.is_open());
    const std::vector<Entry> entries = withoutByteTimeouts(takeLog());
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text.rfind("writeFlashLower : read: ", 0), 0u) << entries[0].text;
}

} // namespace
