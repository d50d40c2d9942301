// The emulator spoken to directly over its terminal, without the tool's link, so
// that the link's own tests can trust what it answers and holds.
#include "tests/emulator/InstrumentEmulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using emulator::Behaviour;
using emulator::InstrumentEmulator;
using Bytes = std::vector<uint8_t>;

constexpr int replyWaitMs = 5000;

class Line {
public:
    explicit Line(const std::string& path) : fd(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios settings{};
        if (fd >= 0 && tcgetattr(fd, &settings) == 0) {
            cfmakeraw(&settings);
            tcsetattr(fd, TCSANOW, &settings);
        }
    }
    ~Line() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
    bool isOpen() const { return fd >= 0; }
    ssize_t send(const Bytes& bytes) { return ::write(fd, bytes.data(), bytes.size()); }
    // Up to count bytes, each awaited up to waitMs.
    Bytes receive(size_t count, int waitMs = replyWaitMs) {
        Bytes bytes;
        while (bytes.size() < count) {
            pollfd ready{fd, POLLIN, 0};
            if (poll(&ready, 1, waitMs) <= 0 || (ready.revents & POLLIN) == 0) {
                break;
            }
            uint8_t byte = 0;
            if (::read(fd, &byte, 1) != 1) {
                break;
            }
            bytes.push_back(byte);
        }
        return bytes;
    }

private:
    int fd;
};

Bytes packet(uint8_t code, uint32_t address, uint8_t fill, uint8_t separator = 0x00) {
    Bytes bytes{0xFF,
                code,
                uint8_t(address >> 24),
                uint8_t(address >> 16),
                uint8_t(address >> 8),
                uint8_t(address),
                separator};
    for (int i = 0; i < 256; ++i) {
        bytes.push_back(uint8_t(fill + i));
    }
    return bytes;
}

template <typename Predicate> bool eventually(Predicate done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > limit) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST(InstrumentEmulator, AnswersEveryCommandAndCountsIt) {
    Behaviour behaviour;
    behaviour.version = 123456;
    behaviour.id = -2;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    ASSERT_TRUE(line.isOpen());

    line.send({0xFF, 0xB2});
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB2, 0x00}));
    line.send({0xFF, 0xB4});
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB4, 0x00}));
    line.send({0xFF, 0xB7});
    EXPECT_EQ(line.receive(4), (Bytes{0x40, 0xE2, 0x01, 0x00}));
    line.send({0xFF, 0xB8});
    EXPECT_EQ(line.receive(4), (Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
    line.send({0xFF, 0xB1});
    EXPECT_TRUE(eventually([&] { return instrument.resets() == 1; }));
    EXPECT_EQ(instrument.modeQueries(), 1);
    EXPECT_EQ(instrument.erases(), 1);
    EXPECT_EQ(instrument.versionQueries(), 1);
    EXPECT_EQ(instrument.idQueries(), 1);
}

TEST(InstrumentEmulator, SkipsNoiseBeforeARequest) {
    InstrumentEmulator instrument;
    Line line(instrument.devicePath());
    line.send({0x00, 0x12, 0xFF, 0x99, 0xFF, 0xB2});
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB2, 0x00}));
}

TEST(InstrumentEmulator, AppliesPacketsToTheirHalfOfThePage) {
    InstrumentEmulator instrument;
    Line line(instrument.devicePath());
    const uint32_t page = InstrumentEmulator::flashStart + 512;

    line.send(packet(0xB5, page, 0x10));
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB5, 0x00}));
    line.send(packet(0xB6, page, 0x80));
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB6, 0x00}));

    const Bytes flash = instrument.readFlash(page, 512);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(flash[i], uint8_t(0x80 + i)) << i;
        ASSERT_EQ(flash[256 + i], uint8_t(0x10 + i)) << i;
    }
    EXPECT_EQ(instrument.readFlash(InstrumentEmulator::flashStart, 512), Bytes(512, 0xFF));
    EXPECT_EQ(instrument.upperPackets(), 1);
    EXPECT_EQ(instrument.lowerPackets(), 1);
}

TEST(InstrumentEmulator, EraseSetsTheAreaToFFUnlessItFails) {
    InstrumentEmulator instrument;
    Line line(instrument.devicePath());
    line.send(packet(0xB6, InstrumentEmulator::flashStart, 0x00));
    ASSERT_EQ(line.receive(3).size(), 3u);

    Behaviour failing;
    failing.eraseStatus = 0xFF;
    instrument.setBehaviour(failing);
    line.send({0xFF, 0xB4});
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB4, 0xFF}));
    EXPECT_EQ(instrument.readFlash(InstrumentEmulator::flashStart, 1), Bytes{0x00});

    instrument.setBehaviour(Behaviour{});
    line.send({0xFF, 0xB4});
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB4, 0x00}));
    EXPECT_EQ(instrument.readFlash(InstrumentEmulator::flashStart, 1), Bytes{0xFF});
}

struct BadPacketCase {
    const char* name;
    uint32_t address;
    uint8_t separator;
};

class RejectedPacket : public testing::TestWithParam<BadPacketCase> {};

TEST_P(RejectedPacket, IsAnsweredFailedAndNotApplied) {
    InstrumentEmulator instrument;
    Line line(instrument.devicePath());
    line.send(packet(0xB6, GetParam().address, 0x00, GetParam().separator));
    EXPECT_EQ(line.receive(3), (Bytes{0xFF, 0xB6, 0xFF}));
    EXPECT_EQ(instrument.badPackets(), 1);
    EXPECT_EQ(instrument.readFlash(InstrumentEmulator::flashStart, 512), Bytes(512, 0xFF));
}

INSTANTIATE_TEST_SUITE_P(
    Layout, RejectedPacket,
    testing::Values(BadPacketCase{"SeparatorNotZero", InstrumentEmulator::flashStart, 0x01},
                    BadPacketCase{"BelowTheArea", InstrumentEmulator::flashStart - 512, 0x00},
                    BadPacketCase{"AtTheAreaEnd", InstrumentEmulator::flashEnd, 0x00},
                    BadPacketCase{"NotOnAPage", InstrumentEmulator::flashStart + 256, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstrumentEmulator, FailsTheChosenPackets) {
    Behaviour behaviour;
    behaviour.failFirstPackets = 1;
    behaviour.failEveryNthPacket = 3;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    Bytes statuses;
    for (int i = 0; i < 6; ++i) {
        line.send(packet(0xB6, InstrumentEmulator::flashStart, 0x00));
        const Bytes reply = line.receive(3);
        ASSERT_EQ(reply.size(), 3u);
        statuses.push_back(reply[2]);
    }
    EXPECT_EQ(statuses, (Bytes{0xFF, 0x00, 0xFF, 0x00, 0x00, 0xFF}));
}

TEST(InstrumentEmulator, MisbehavesOnRequest) {
    Behaviour behaviour;
    behaviour.shortReplyBytes = 2;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    line.send({0xFF, 0xB2});
    EXPECT_EQ(line.receive(3, 300), (Bytes{0xFF, 0xB2}));

    behaviour = Behaviour{};
    behaviour.wrongReply = Bytes{0x01, 0x02, 0x03};
    instrument.setBehaviour(behaviour);
    line.send({0xFF, 0xB2});
    EXPECT_EQ(line.receive(3), (Bytes{0x01, 0x02, 0x03}));

    behaviour = Behaviour{};
    behaviour.answerModeQuery = false;
    behaviour.silentPackets = true;
    instrument.setBehaviour(behaviour);
    line.send({0xFF, 0xB2});
    line.send(packet(0xB5, InstrumentEmulator::flashStart, 0x00));
    line.send({0xFF, 0xB7});
    EXPECT_TRUE(line.receive(1, 300).empty());
}

TEST(InstrumentEmulator, SpacesTheBytesOfAReply) {
    Behaviour behaviour;
    behaviour.interByteDelayMs = 150;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    line.send({0xFF, 0xB2});
    EXPECT_EQ(line.receive(1), Bytes{0xFF});
    // The next byte is not there within 100 ms, but comes later.
    EXPECT_TRUE(line.receive(1, 100).empty());
    EXPECT_EQ(line.receive(2), (Bytes{0xB2, 0x00}));
}

// Each byte of a reply waits at least the whole delay after the one before it, so a
// delay of 1 ms is a real pause. Timed from the request on: the first byte cannot
// leave before it, so byte i cannot arrive sooner than i delays later however late
// this thread reads; a busy machine only makes the bytes later.
class ByteDelay : public testing::TestWithParam<int> {};

TEST_P(ByteDelay, SpacesEveryByteByAtLeastTheDelay) {
    const int delayMs = GetParam();
    Behaviour behaviour;
    behaviour.version = 10100;
    behaviour.interByteDelayMs = delayMs;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    ASSERT_TRUE(line.isOpen());
    for (int reply = 0; reply < 5; ++reply) {
        const auto asked = std::chrono::steady_clock::now();
        line.send({0xFF, 0xB7});
        for (int byte = 0; byte < 4; ++byte) {
            ASSERT_EQ(line.receive(1).size(), 1u) << "reply " << reply << ", byte " << byte;
            const std::chrono::duration<double, std::milli> after = std::chrono::steady_clock::now() - asked;
            EXPECT_GE(after.count(), byte * delayMs) << "reply " << reply << ", byte " << byte;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Milliseconds, ByteDelay, testing::Values(1, 2, 10),
                         [](const auto& info) { return std::to_string(info.param) + "ms"; });

TEST(InstrumentEmulator, VanishesAfterTheChosenPacketCount) {
    Behaviour behaviour;
    behaviour.vanishAfterPackets = 2;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    for (int i = 0; i < 2; ++i) {
        line.send(packet(0xB6, InstrumentEmulator::flashStart, 0x00));
        ASSERT_EQ(line.receive(3).size(), 3u);
    }
    EXPECT_FALSE(instrument.vanished());
    line.send(packet(0xB6, InstrumentEmulator::flashStart, 0x00));
    EXPECT_TRUE(eventually([&] { return instrument.vanished(); }));
    EXPECT_TRUE(line.receive(1, 1000).empty());
    EXPECT_LT(line.send({0xFF, 0xB2}), 0);
}

TEST(InstrumentEmulator, VanishInterruptsALongErase) {
    Behaviour behaviour;
    behaviour.eraseDelayMs = 60000;
    InstrumentEmulator instrument(behaviour);
    Line line(instrument.devicePath());
    line.send({0xFF, 0xB4});
    ASSERT_TRUE(eventually([&] { return instrument.erases() == 1; }));
    instrument.vanish();
    EXPECT_TRUE(instrument.vanished());
    EXPECT_TRUE(line.receive(1, 1000).empty());
}

TEST(InstrumentEmulator, ReadingOutsideTheAreaThrows) {
    InstrumentEmulator instrument;
    EXPECT_THROW(instrument.readFlash(InstrumentEmulator::flashEnd - 1, 2), std::out_of_range);
    EXPECT_THROW(instrument.readFlash(InstrumentEmulator::flashStart - 1, 1), std::out_of_range);
    EXPECT_EQ(instrument.readFlash(InstrumentEmulator::flashEnd - 1, 1).size(), 1u);
}

} // namespace
