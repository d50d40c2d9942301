// Timed reads against a silent, slow, partial and vanishing emulator. Time bounds
// are loose on purpose: they state the behaviour (no earlier than the limit, not
// much past one byte attempt after it), not a speed.
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>
#include <boost/system/system_error.hpp>

#include <cmath>

namespace {

using emulator::Behaviour;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::secondsSince;
using linktest::takeLog;
using Clock = std::chrono::steady_clock;

// Generous room for a loaded machine past the limit plus one 100 ms attempt.
constexpr double lateness = 1.0;

class TimedRead : public testing::Test {
protected:
    explicit TimedRead(Behaviour behaviour = {}) : instrument(behaviour) {}
    void SetUp() override {
        link.port.open(instrument.devicePath());
        takeLog();
    }
    void askMode() {
        const unsigned char request[] = {0xFF, 0xB2};
        boost::asio::write(link.port, boost::asio::buffer(request));
    }
    uint32_t read(double seconds, uint32_t count) {
        return readWithTimeout(link.port, link.timer, seconds, reply.data(), count);
    }

    InstrumentEmulator instrument;
    linktest::SerialLink link;
    std::array<unsigned char, 8> reply{};
};

TEST_F(TimedRead, ReadsAWholeReplyWithoutWaitingForDeadlines) {
    askMode();
    EXPECT_EQ(read(2.0, 3), 3u);
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[1], 0xB2);
    EXPECT_EQ(reply[2], 0x00);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(TimedRead, NeverStoresMoreThanCount) {
    Behaviour behaviour;
    behaviour.version = 0x04030201;
    instrument.setBehaviour(behaviour);
    const unsigned char request[] = {0xFF, 0xB7};
    boost::asio::write(link.port, boost::asio::buffer(request));
    reply.fill(0xEE);
    EXPECT_EQ(read(2.0, 3), 3u);
    EXPECT_EQ(reply[2], 0x03);
    EXPECT_EQ(reply[3], 0xEE);
}

TEST_F(TimedRead, NothingToReadReturnsAtOnce) {
    askMode();
    for (double limit : {0.0, -1.0, std::nan("")}) {
        EXPECT_EQ(read(limit, 3), 0u) << limit;
    }
    EXPECT_EQ(read(2.0, 0), 0u);
    EXPECT_TRUE(takeLog().empty());
    // The reply is still waiting: no attempt took it.
    EXPECT_EQ(read(2.0, 3), 3u);
}

TEST_F(TimedRead, SilentInstrumentCostsTheLimitAndOneEntryPerAttempt) {
    const auto start = Clock::now();
    EXPECT_EQ(read(2.0, 3), 0u);
    const double took = secondsSince(start);
    EXPECT_GE(took, 2.0);
    EXPECT_LT(took, 2.0 + lateness);

    const std::vector<Entry> entries = takeLog();
    EXPECT_GE(entries.size(), 5u);
    EXPECT_LE(entries.size(), 21u);
    for (const Entry& entry : entries) {
        EXPECT_EQ(entry, (Entry{LogLevel::Debug, linktest::byteTimeoutText()}));
    }
}

TEST_F(TimedRead, PartialReplyKeepsTheBytesThatCame) {
    Behaviour behaviour;
    behaviour.shortReplyBytes = 2;
    instrument.setBehaviour(behaviour);
    askMode();
    const auto start = Clock::now();
    EXPECT_EQ(read(0.25, 3), 2u);
    EXPECT_GE(secondsSince(start), 0.25);
    EXPECT_LT(secondsSince(start), 0.25 + lateness);
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[1], 0xB2);
}

TEST_F(TimedRead, SlowBytesAreReadIntoTheSamePositionByLaterAttempts) {
    Behaviour behaviour;
    behaviour.interByteDelayMs = 250;
    instrument.setBehaviour(behaviour);
    askMode();
    EXPECT_EQ(read(5.0, 3), 3u);
    EXPECT_EQ(reply[0], 0xFF);
    EXPECT_EQ(reply[1], 0xB2);
    EXPECT_EQ(reply[2], 0x00);
    EXPECT_FALSE(takeLog().empty());
}

TEST_F(TimedRead, ACallAfterATimedOutCallStartsClean) {
    EXPECT_EQ(read(0.25, 3), 0u);
    askMode();
    EXPECT_EQ(read(2.0, 3), 3u);
    EXPECT_EQ(reply[1], 0xB2);
}

TEST_F(TimedRead, VanishedDeviceEndsTheReadAtOnce) {
    instrument.vanish();
    const auto start = Clock::now();
    try {
        read(10.0, 3);
        FAIL() << "the read went on";
    } catch (const boost::system::system_error& error) {
        EXPECT_EQ(error.code(), boost::asio::error::eof);
        EXPECT_EQ(std::string(error.what()).rfind("read: ", 0), 0u) << error.what();
    }
    EXPECT_LT(secondsSince(start), 5.0);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(TimedRead, DeviceVanishingMidReplyEndsTheRead) {
    Behaviour behaviour;
    behaviour.eraseDelayMs = 60000;
    instrument.setBehaviour(behaviour);
    const unsigned char request[] = {0xFF, 0xB4};
    boost::asio::write(link.port, boost::asio::buffer(request));
    std::thread unplug([&] {
        linktest::eventually([&] { return instrument.erases() == 1; });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        instrument.vanish();
    });
    const auto start = Clock::now();
    EXPECT_THROW(read(10.0, 3), boost::system::system_error);
    EXPECT_LT(secondsSince(start), 9.0);
    unplug.join();
    // Only the attempts that waited before the device went are logged.
    const std::vector<Entry> entries = takeLog();
    EXPECT_LE(entries.size(), 90u);
}

} // namespace
