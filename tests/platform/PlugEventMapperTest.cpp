#include "platform/devices/PlugEventMapper.h"

#include <gtest/gtest.h>

#include <ostream>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Clock = PlugEventMapper::Clock;

constexpr auto settle = 1000ms;

const std::string hubPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";
const std::string instrumentPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";
const std::string keyboardPath = "/devices/pci0000:00/0000:00:14.0/usb1/1-3";
const std::string behindHubPath = hubPath + "/1-1.4";

DeviceEvent usbDevice(const std::string& action, const std::string& path) {
    return {action, "usb", "usb_device", path, ""};
}
DeviceEvent usbInterface(const std::string& action, const std::string& path) {
    const std::string name = path.substr(path.rfind('/') + 1);
    return {action, "usb", "usb_interface", path + "/" + name + ":1.0", ""};
}
// The tty of interface number interfaceNumber; on "remove" the device manager can no
// longer say which USB device it was on.
DeviceEvent tty(const std::string& action, const std::string& path, int interfaceNumber, int index) {
    const std::string name = path.substr(path.rfind('/') + 1);
    const std::string devpath = path + "/" + name + ":1." + std::to_string(interfaceNumber) +
                                "/tty/ttyACM" + std::to_string(index);
    return {action, "tty", "", devpath, action == "add" ? path : ""};
}

// One step of a scenario: an event at a moment, or (no event) the timer at a moment.
struct Step {
    int ms;
    std::optional<DeviceEvent> event;
};
Step at(int ms, DeviceEvent event) {
    return {ms, std::move(event)};
}
Step timer(int ms) {
    return {ms, std::nullopt};
}

using Given = std::vector<std::pair<int, PlugNotice>>;

struct Scenario {
    std::string name;
    std::vector<Step> steps;
    Given expected;
};

std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
    return out << scenario.name;
}

const PlugNotice arrival = PlugNotice::arrival;
const PlugNotice removal = PlugNotice::removal;

// What the kernel sends for a serial instrument plugged at ms (tty 20 ms later).
std::vector<Step> plugSerial(int ms, const std::string& path, int index = 0) {
    return {at(ms, usbDevice("add", path)), at(ms + 5, usbInterface("add", path)),
            at(ms + 6, usbInterface("bind", path)), at(ms + 20, tty("add", path, 0, index)),
            at(ms + 21, usbDevice("bind", path))};
}
std::vector<Step> unplugSerial(int ms, const std::string& path, int index = 0) {
    return {at(ms, tty("remove", path, 0, index)), at(ms + 1, usbInterface("unbind", path)),
            at(ms + 2, usbInterface("remove", path)), at(ms + 3, usbDevice("unbind", path)),
            at(ms + 4, usbDevice("remove", path))};
}
std::vector<Step> operator+(std::vector<Step> first, const std::vector<Step>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

class PlugEventMapperTest : public ::testing::TestWithParam<Scenario> {};

TEST_P(PlugEventMapperTest, GivesTheExpectedNotices) {
    PlugEventMapper mapper(settle);
    const Clock::time_point start{};
    Given given;
    for (const Step& step : GetParam().steps) {
        const Clock::time_point now = start + std::chrono::milliseconds(step.ms);
        // The timer never runs before the deadline the mapper asked for.
        if (!step.event) {
            const auto deadline = mapper.nextDeadline();
            if (!deadline || *deadline > now) {
                EXPECT_TRUE(mapper.onTimer(now).empty()) << "timer at " << step.ms;
                continue;
            }
        }
        for (PlugNotice notice : step.event ? mapper.onEvent(*step.event, now) : mapper.onTimer(now)) {
            given.emplace_back(step.ms, notice);
        }
    }
    EXPECT_EQ(given, GetParam().expected);
    EXPECT_FALSE(mapper.nextDeadline().has_value()) << "an arrival is still held at the end";
}

INSTANTIATE_TEST_SUITE_P(
    Plugs, PlugEventMapperTest,
    ::testing::Values(
        Scenario{"SerialDeviceArrivesOnceItsTtyExists", plugSerial(0, instrumentPath) + std::vector{timer(1000), timer(5000)},
                 {{20, arrival}}},
        Scenario{"DeviceWithoutTtyArrivesAfterTheSettleTime",
                 {at(0, usbDevice("add", keyboardPath)), at(5, usbInterface("add", keyboardPath)), timer(999),
                  timer(1000), timer(5000)},
                 {{1000, arrival}}},
        Scenario{"UnplugGivesOneRemovalAtTheUsbDevice",
                 plugSerial(0, instrumentPath) + unplugSerial(3000, instrumentPath),
                 {{20, arrival}, {3004, removal}}},
        Scenario{"TwoDevicesPluggedAtOnceArriveEachOnce",
                 {at(0, usbDevice("add", keyboardPath)), at(1, usbDevice("add", instrumentPath)),
                  at(3, usbInterface("add", keyboardPath)), at(4, usbInterface("add", instrumentPath)),
                  at(30, tty("add", instrumentPath, 0, 0)), timer(1000), timer(1001)},
                 {{30, arrival}, {1000, arrival}}},
        Scenario{"TwoTtysOfOneDeviceGiveOneArrival",
                 {at(0, usbDevice("add", instrumentPath)), at(20, tty("add", instrumentPath, 0, 0)),
                  at(22, tty("add", instrumentPath, 2, 1)), timer(1000)},
                 {{20, arrival}}},
        Scenario{"UnpluggedBeforeTheSettleTimeGivesOnlyTheRemoval",
                 {at(0, usbDevice("add", keyboardPath)), at(300, usbDevice("remove", keyboardPath)), timer(1000)},
                 {{300, removal}}},
        Scenario{"TtyAfterTheSettleTimeIsANewChance",
                 {at(0, usbDevice("add", instrumentPath)), timer(1000), at(1500, tty("add", instrumentPath, 0, 0))},
                 {{1000, arrival}, {1500, arrival}}},
        Scenario{"TtyBoundAgainArrivesAgain",
                 plugSerial(0, instrumentPath) +
                     std::vector{at(2000, tty("remove", instrumentPath, 0, 0)), at(2500, tty("add", instrumentPath, 0, 0))},
                 {{20, arrival}, {2500, arrival}}},
        Scenario{"TtyOfADevicePluggedBeforeStartArrivesOnce",
                 {at(0, tty("add", instrumentPath, 0, 0)), at(1, tty("add", instrumentPath, 2, 1)), timer(2000),
                  at(3000, usbDevice("remove", instrumentPath))},
                 {{0, arrival}, {3000, removal}}},
        Scenario{"TtyOnNoUsbDeviceIsIgnored",
                 {at(0, DeviceEvent{"add", "tty", "", "/devices/platform/serial8250/tty/ttyS4", ""}),
                  at(1, DeviceEvent{"remove", "tty", "", "/devices/platform/serial8250/tty/ttyS4", ""})},
                 {}},
        Scenario{"HubAndTheSerialDeviceBehindItArriveEachOnce",
                 std::vector{at(0, usbDevice("add", hubPath))} + plugSerial(5, behindHubPath) +
                     std::vector{timer(1000)} + unplugSerial(3000, behindHubPath) +
                     std::vector{at(3010, usbDevice("remove", hubPath))},
                 {{25, arrival}, {1000, arrival}, {3004, removal}, {3010, removal}}},
        Scenario{"InterfacesAndChangesAloneGiveNothing",
                 {at(0, usbInterface("add", instrumentPath)), at(1, usbDevice("change", instrumentPath)),
                  at(2, usbInterface("remove", instrumentPath))},
                 {}},
        Scenario{"RepeatedAddOfOneDeviceArrivesOnce",
                 {at(0, usbDevice("add", keyboardPath)), at(10, usbDevice("add", keyboardPath)), timer(1000),
                  timer(1010)},
                 {{1000, arrival}}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return info.param.name; });

TEST(PlugEventMapperDeadline, IsTheEarliestHeldArrival) {
    PlugEventMapper mapper(settle);
    const Clock::time_point start{};
    EXPECT_FALSE(mapper.nextDeadline());
    mapper.onEvent(usbDevice("add", keyboardPath), start + 100ms);
    mapper.onEvent(usbDevice("add", instrumentPath), start + 300ms);
    EXPECT_EQ(mapper.nextDeadline(), start + 1100ms);
    mapper.onEvent(tty("add", keyboardPath, 0, 0), start + 350ms);
    EXPECT_EQ(mapper.nextDeadline(), start + 1300ms);
    EXPECT_EQ(mapper.onTimer(start + 1300ms), std::vector{arrival});
    EXPECT_FALSE(mapper.nextDeadline());
}

} // namespace
