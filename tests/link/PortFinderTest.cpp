// The USB port finder over a fake device list: which devices it skips, where it
// stops, and how it keeps its search between calls.
#include "link/Z850uvi.h"
#include "platform/serial/PortList.h"

#include <gtest/gtest.h>

namespace {

const std::u16string instrumentKey = u"VID_03EB&PID_2404";
const std::u16string instrumentIds[] = {u"USB\\VID_03EB&PID_2404&REV_0100", u"USB\\VID_03EB&PID_2404"};

PortDevice port(std::u16string name, std::vector<std::u16string> ids = {instrumentIds[0], instrumentIds[1]}) {
    PortDevice device;
    device.portName = std::move(name);
    device.hardwareIds = std::move(ids);
    return device;
}

PortDevice otherPort(std::u16string name) {
    return port(std::move(name), {u"USB\\VID_0403&PID_6001&REV_0600", u"USB\\VID_0403&PID_6001"});
}

PortDevice withKey(PortDevice::HardwareKey key) {
    PortDevice device = port(u"COM9");
    device.key = key;
    return device;
}

PortDevice withoutPortName() {
    PortDevice device = port(u"COM9");
    device.portName.reset();
    return device;
}

PortDevice withIds(std::optional<std::vector<std::u16string>> ids) {
    PortDevice device = port(u"COM9");
    device.hardwareIds = std::move(ids);
    return device;
}

// Installs a fixed list for one test, counting the snapshots taken, and starts
// the test from an ended search.
class PortFinder : public testing::Test {
protected:
    void useList(std::optional<PortSnapshot> list) {
        devices = std::move(list);
        previous = setPortListSource([this] {
            ++snapshots;
            return devices;
        });
        snapshots = 0;
    }
    void SetUp() override {
        auto saved = setPortListSource([] { return PortSnapshot{}; });
        findComPort(u"another search");
        setPortListSource(std::move(saved));
    }
    void TearDown() override { setPortListSource(std::move(previous)); }

    std::vector<int> calls(int count, const std::u16string& text = instrumentKey) {
        std::vector<int> results;
        for (int i = 0; i < count; ++i) {
            results.push_back(findComPort(text));
        }
        return results;
    }

    std::optional<PortSnapshot> devices;
    PortListSource previous;
    int snapshots = 0;
};

struct ListCase {
    const char* name;
    PortSnapshot devices;
    std::vector<int> results;
};

class PortFinderList : public PortFinder, public testing::WithParamInterface<ListCase> {};

TEST_P(PortFinderList, ReturnsThePortsInTurn) {
    useList(GetParam().devices);
    EXPECT_EQ(calls(static_cast<int>(GetParam().results.size())), GetParam().results);
}

INSTANTIATE_TEST_SUITE_P(
    Devices, PortFinderList,
    testing::Values(
        ListCase{"NoDevice", {}, {0, 0, 0}},
        ListCase{"TwoMatches", {port(u"COM3"), otherPort(u"COM4"), port(u"COM7")}, {3, 7, 0, 3, 7, 0}},
        ListCase{"OneMatch", {port(u"COM5")}, {5, 0, 5, 0}},
        ListCase{"LowerCaseName", {port(u"com5")}, {5, 0}},
        ListCase{"BlankAfterCom", {port(u"COM 5")}, {5, 0}},
        ListCase{"TabAfterCom", {port(u"COM\t5")}, {5, 0}},
        ListCase{"SignAfterCom", {port(u"COM+5")}, {5, 0}},
        ListCase{"LettersAfterDigits", {port(u"COM5X")}, {5, 0}},
        ListCase{"LongestNameThatFits", {port(u"COM5           ")}, {5, 0}},
        ListCase{"HighestPort", {port(u"COM256")}, {256, 0}},
        ListCase{"PrinterPortSkipped", {port(u"LPT1"), port(u"COM4")}, {4, 0}},
        ListCase{"OtherDeviceSkipped", {otherPort(u"COM2"), port(u"COM4")}, {4, 0}},
        ListCase{"NoHardwareKeySkipped", {withKey(PortDevice::HardwareKey::missing), port(u"COM4")}, {4, 0}},
        ListCase{"KeyFailureStops", {withKey(PortDevice::HardwareKey::failed), port(u"COM4")}, {0, 0}},
        ListCase{"NoPortNameStops", {withoutPortName(), port(u"COM4")}, {0, 0}},
        ListCase{"NameTooLongStops", {port(u"COM5            "), port(u"COM4")}, {0, 0}},
        ListCase{"Com0Stops", {otherPort(u"COM0"), port(u"COM4")}, {0, 0}},
        ListCase{"Com257Stops", {otherPort(u"COM257"), port(u"COM4")}, {0, 0}},
        ListCase{"ComWithoutDigitsStops", {otherPort(u"COMX"), port(u"COM4")}, {0, 0}},
        ListCase{"NegativeStops", {otherPort(u"COM-5"), port(u"COM4")}, {0, 0}},
        ListCase{"HugeNumberStops", {otherPort(u"COM99999999999"), port(u"COM4")}, {0, 0}},
        ListCase{"UnreadableIdsStop", {withIds(std::nullopt), port(u"COM4")}, {0, 0}},
        ListCase{"EmptyIdsStop", {withIds(std::vector<std::u16string>{}), port(u"COM4")}, {0, 0}},
        ListCase{"MatchInSecondIdOnly", {port(u"COM3", {u"USB\\OTHER", instrumentIds[1]})}, {0, 0}},
        ListCase{"MatchInOtherCase", {port(u"COM3", {u"USB\\vid_03eb&pid_2404&REV_0100"})}, {0, 0}},
        ListCase{"StopAfterAMatch", {port(u"COM3"), otherPort(u"COM0"), port(u"COM7")}, {3, 0, 3, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PortFinder, TakesOneSnapshotPerSearch) {
    useList(PortSnapshot{port(u"COM3"), port(u"COM7")});
    EXPECT_EQ(calls(3), (std::vector<int>{3, 7, 0}));
    EXPECT_EQ(snapshots, 1);
    EXPECT_EQ(calls(1), std::vector<int>{3});
    EXPECT_EQ(snapshots, 2);
}

TEST_F(PortFinder, TenCallsWithOneMatchFindItFiveTimes) {
    useList(PortSnapshot{port(u"COM5")});
    const std::vector<int> results = calls(10);
    EXPECT_EQ(std::count(results.begin(), results.end(), 5), 5);
    EXPECT_EQ(snapshots, 5);
}

TEST_F(PortFinder, AnotherTextStartsANewSearch) {
    useList(PortSnapshot{port(u"COM3"), port(u"COM7")});
    EXPECT_EQ(findComPort(instrumentKey), 3);
    EXPECT_EQ(findComPort(u"VID_03EB"), 3);
    EXPECT_EQ(findComPort(instrumentKey), 3);
    EXPECT_EQ(snapshots, 3);
}

TEST_F(PortFinder, NoListGivesZeroAndTheNextCallTriesAgain) {
    useList(std::nullopt);
    EXPECT_EQ(calls(2), (std::vector<int>{0, 0}));
    EXPECT_EQ(snapshots, 2);
}

TEST_F(PortFinder, EmptyTextMatchesTheFirstReadableComPort) {
    useList(PortSnapshot{port(u"LPT1"), otherPort(u"COM2"), port(u"COM4")});
    EXPECT_EQ(calls(3, u""), (std::vector<int>{2, 4, 0}));
}

TEST_F(PortFinder, ListChangesAreSeenOnlyByTheNextSearch) {
    useList(PortSnapshot{port(u"COM3"), port(u"COM7")});
    EXPECT_EQ(findComPort(instrumentKey), 3);
    devices = PortSnapshot{port(u"COM8")};
    EXPECT_EQ(calls(3), (std::vector<int>{7, 0, 8}));
}

} // namespace
