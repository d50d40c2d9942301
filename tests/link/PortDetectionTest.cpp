// Port detection and connection through the fake device tree and the emulator:
// the path real hardware takes, from the sysfs list to the opened terminal.
#include "link/Portcomboost.h"
#include "link/Z850uvi.h"
#include "platform/serial/PortList.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/FailingTermios.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <boost/asio/write.hpp>

#include <cerrno>
#include <filesystem>
#include <sys/ioctl.h>
#include <termios.h>

namespace {

using emulator::FakeDeviceTree;
using emulator::InstrumentEmulator;
using linktest::Entry;
using linktest::takeLog;

const std::string instrumentKey = "VID_03EB&PID_2404";
const std::string earlierKey = "earlier key";

std::string systemMessage(int error) {
    return boost::system::system_category().message(error);
}

// Counts the device-list snapshots (one per search the finder starts) while
// reading the real source underneath.
class SnapshotCounter {
public:
    SnapshotCounter() {
        previous = setPortListSource([this] {
            ++count;
            return readThrough();
        });
    }
    ~SnapshotCounter() { setPortListSource(std::move(previous)); }
    int count = 0;

private:
    std::optional<PortSnapshot> readThrough() {
        PortListSource mine = setPortListSource(std::move(previous));
        auto snapshot = takePortSnapshot();
        previous = setPortListSource(std::move(mine));
        return snapshot;
    }
    PortListSource previous;
};

class PortDetection : public testing::Test {
protected:
    void SetUp() override {
        takeLog();
        // End any search an earlier test left held.
        auto saved = setPortListSource([] { return PortSnapshot{}; });
        findComPort(u"no such device");
        setPortListSource(std::move(saved));
    }
    void TearDown() override {
        setConnectPrompt(nullptr);
        linktest::failPurges(0);
        linktest::failNextBaudRateSetting(0);
    }

    linktest::SerialLink link;
    std::string deviceKey = earlierKey;
};

TEST_F(PortDetection, OpensTheInstrumentAtItsLineSettings) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());

    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_EQ(deviceKey, instrumentKey);
    ASSERT_TRUE(link.port.is_open());
    EXPECT_TRUE(takeLog().empty());

    termios settings{};
    ASSERT_EQ(tcgetattr(link.port.native_handle(), &settings), 0);
    EXPECT_EQ(cfgetospeed(&settings), B115200);
    EXPECT_EQ(cfgetispeed(&settings), B115200);
    EXPECT_EQ(settings.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB), 0u);
    // It is the emulator's terminal that was opened.
    EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
    EXPECT_EQ(instrument.modeQueries(), 1);
}

TEST_F(PortDetection, LeavesAnOpenPortAsItIs) {
    InstrumentEmulator first;
    InstrumentEmulator second;
    FakeDeviceTree tree(second.devicePath());
    link.port.open(first.devicePath());
    const int handle = link.port.native_handle();

    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_EQ(deviceKey, instrumentKey);
    EXPECT_EQ(link.port.native_handle(), handle);
    EXPECT_TRUE(queryDeviceMode(link.port, link.timer));
    EXPECT_EQ(first.modeQueries(), 1);
    EXPECT_EQ(second.modeQueries(), 0);
}

TEST_F(PortDetection, FindsTheInstrumentAgainAfterASuccessfulDetection) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    SnapshotCounter snapshots;
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    // The held search runs past the one device and ends; the next search finds it.
    ASSERT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_EQ(snapshots.count, 2);
}

TEST_F(PortDetection, NoInstrumentMakesTenLookupsAndKeepsTheKey) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath(), 0, "03eb", "6124");
    SnapshotCounter snapshots;

    EXPECT_FALSE(detectPidVid(link.port, deviceKey));
    EXPECT_EQ(snapshots.count, 10);
    EXPECT_EQ(deviceKey, earlierKey);
    EXPECT_FALSE(link.port.is_open());
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(PortDetection, ConnectPromptsOnceThenMakesASecondPass) {
    TempDirectory directory;
    FakeDeviceTree tree((directory.path / "missing").string());
    tree.unplug();
    SnapshotCounter snapshots;
    std::vector<std::string> prompts;
    setConnectPrompt([&](const std::string& text) {
        prompts.push_back(text);
        return true;
    });

    EXPECT_FALSE(connectDevice(link.port, deviceKey));
    EXPECT_EQ(prompts, std::vector<std::string>{"Connect or disconnect and reconnect device"});
    EXPECT_EQ(snapshots.count, 20);
    EXPECT_EQ(deviceKey, earlierKey);
    EXPECT_TRUE(takeLog().empty());
}

TEST_F(PortDetection, ConnectFindsAnInstrumentPluggedInDuringThePrompt) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    tree.unplug();
    int prompts = 0;
    setConnectPrompt([&](const std::string&) {
        ++prompts;
        tree.plug(instrument.devicePath());
        return true;
    });

    EXPECT_TRUE(connectDevice(link.port, deviceKey));
    EXPECT_EQ(prompts, 1);
    EXPECT_EQ(deviceKey, instrumentKey);
    EXPECT_TRUE(link.port.is_open());
}

TEST_F(PortDetection, ConnectSucceedingAtOnceShowsNoPrompt) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    int prompts = 0;
    setConnectPrompt([&](const std::string&) {
        ++prompts;
        return true;
    });
    EXPECT_TRUE(connectDevice(link.port, deviceKey));
    EXPECT_EQ(prompts, 0);
}

// A prompt that says to stop (the tool is ending) ends the connection there: an
// instrument plugged in meanwhile is not opened.
TEST_F(PortDetection, ConnectStopsAfterAPromptThatSaysSo) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    tree.unplug();
    SnapshotCounter snapshots;
    setConnectPrompt([&](const std::string&) {
        tree.plug(instrument.devicePath());
        return false;
    });

    EXPECT_FALSE(connectDevice(link.port, deviceKey));
    EXPECT_EQ(snapshots.count, 10);
    EXPECT_FALSE(link.port.is_open());
    EXPECT_EQ(deviceKey, earlierKey);
}

TEST_F(PortDetection, ConnectMakesTheSecondPassWhateverThePromptDoes) {
    TempDirectory directory;
    FakeDeviceTree tree((directory.path / "missing").string());
    tree.unplug();
    for (ConnectPrompt prompt : {ConnectPrompt{}, ConnectPrompt([](const std::string&) -> bool {
                                     throw std::runtime_error("no window");
                                 })}) {
        SnapshotCounter snapshots;
        setConnectPrompt(prompt);
        EXPECT_FALSE(connectDevice(link.port, deviceKey));
        EXPECT_EQ(snapshots.count, 20);
    }
}

struct UnopenableCase {
    const char* name;
    const char* target; // where the device link points; a relative one lies in the test's own folder
    int error;
};

class UnopenablePort : public PortDetection, public testing::WithParamInterface<UnopenableCase> {};

TEST_P(UnopenablePort, IsTriedOnEverySecondLookupAndLogged) {
    TempDirectory directory;
    const std::filesystem::path target(GetParam().target);
    FakeDeviceTree tree(target.is_absolute() ? target.string() : (directory.path / target).string());

    EXPECT_FALSE(detectPidVid(link.port, deviceKey));
    EXPECT_FALSE(link.port.is_open());
    EXPECT_EQ(deviceKey, earlierKey);
    const Entry failure{LogLevel::Error, "detectPidVid : open: " + systemMessage(GetParam().error) + "\n"};
    EXPECT_EQ(takeLog(), std::vector<Entry>(5, failure));
}

INSTANTIATE_TEST_SUITE_P(Ports, UnopenablePort,
                         testing::Values(UnopenableCase{"Missing", "missing/pts/99", ENOENT},
                                         UnopenableCase{"NotATerminal", "/dev/null", ENOTTY}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortDetection, FailedSettingLeavesThePortOpenAndTheNextLookupSucceeds) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::failNextBaudRateSetting(EIO);

    EXPECT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_EQ(deviceKey, instrumentKey);
    EXPECT_TRUE(link.port.is_open());
    const Entry failure{LogLevel::Error, "detectPidVid : set_option: " + systemMessage(EIO) + "\n"};
    EXPECT_EQ(takeLog(), std::vector<Entry>{failure});
}

TEST_F(PortDetection, FailedPurgeIsLoggedAndDetectionSucceeds) {
    InstrumentEmulator instrument;
    FakeDeviceTree tree(instrument.devicePath());
    linktest::failPurges(EIO);

    EXPECT_TRUE(detectPidVid(link.port, deviceKey));
    EXPECT_TRUE(link.port.is_open());
    const Entry failure{LogLevel::Error, "clean buffer : 5 " + systemMessage(EIO) + "\n"};
    EXPECT_EQ(takeLog(), std::vector<Entry>{failure});
}

TEST_F(PortDetection, CleanBufferDiscardsWaitingBytes) {
    InstrumentEmulator instrument;
    link.port.open(instrument.devicePath());
    const unsigned char request[] = {0xFF, 0xB2};
    boost::asio::write(link.port, boost::asio::buffer(request));
    ASSERT_TRUE(linktest::eventually([&] {
        int waiting = 0;
        ioctl(link.port.native_handle(), FIONREAD, &waiting);
        return waiting == 3;
    }));

    cleanBuffer(link.port, PURGE_RXCLEAR | PURGE_TXCLEAR);
    int waiting = -1;
    ioctl(link.port.native_handle(), FIONREAD, &waiting);
    EXPECT_EQ(waiting, 0);
    EXPECT_TRUE(takeLog().empty());
}

} // namespace
