// The serial-port list read from a sysfs tree, and the port-name mapping.
#include "platform/serial/SysfsPortList.h"
#include "platform/serial/PortList.h"
#include "platform/serial/PortNames.h"
#include "tests/emulator/FakeSysfs.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/platform/TempDirectory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

struct NameCase {
    std::string tty;
    std::optional<std::string> port;
};

class PortNameMapping : public testing::TestWithParam<NameCase> {};

TEST_P(PortNameMapping, MapsBothWays) {
    const NameCase& mapping = GetParam();
    EXPECT_EQ(portNameForTty(mapping.tty), mapping.port);
    if (mapping.port) {
        EXPECT_EQ(ttyForPortName(*mapping.port), mapping.tty);
    }
}

INSTANTIATE_TEST_SUITE_P(Names, PortNameMapping,
                         testing::Values(NameCase{"ttyACM0", "COM1"}, NameCase{"ttyACM9", "COM10"},
                                         NameCase{"ttyACM127", "COM128"}, NameCase{"ttyUSB0", "COM129"},
                                         NameCase{"ttyUSB127", "COM256"}, NameCase{"ttyACM128", std::nullopt},
                                         NameCase{"ttyACM01", std::nullopt}, NameCase{"ttyACM", std::nullopt},
                                         NameCase{"ttyACM-1", std::nullopt}, NameCase{"ttyS0", std::nullopt},
                                         NameCase{"ttyAMA0", std::nullopt}));

TEST(PortNameMapping, RejectsPortNamesOutsideTheMapping) {
    for (const char* name : {"COM0", "COM257", "COM01", "com1", "COM", "COM1X", "LPT1", "COM+1"}) {
        EXPECT_EQ(ttyForPortName(name), std::nullopt) << name;
    }
}

// A scratch folder laid out as sysfs by each test.
class SysfsTree : public testing::Test {
protected:
    void SetUp() override {
        root = fs::temp_directory_path() / ("razurar-sysfs-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root / "class/tty");
    }
    void TearDown() override { fs::remove_all(root); }

    std::string sysfs() const { return root.string(); }

    fs::path root;
};

std::vector<std::u16string> portNames(const PortSnapshot& snapshot) {
    std::vector<std::u16string> names;
    for (const PortDevice& device : snapshot) {
        names.push_back(device.portName.value_or(u"?"));
    }
    return names;
}

TEST_F(SysfsTree, ListsUsbTtysWithTheirHardwareIds) {
    emulator::addUsbTty(sysfs(), "ttyACM0", "03eb", "2404", "0100");
    emulator::addUsbTty(sysfs(), "ttyUSB1", "0403", "6001", "0600");
    emulator::addPlatformTty(sysfs(), "ttyS0");
    fs::create_directories(root / "devices/virtual/tty/tty0");
    fs::create_directory_symlink("../../devices/virtual/tty/tty0", root / "class/tty/tty0");

    const auto snapshot = readSysfsPorts(sysfs());
    ASSERT_TRUE(snapshot);
    ASSERT_EQ(snapshot->size(), 2u);
    const PortDevice& acm = (*snapshot)[0];
    EXPECT_EQ(acm.key, PortDevice::HardwareKey::present);
    EXPECT_EQ(acm.portName, u"COM1");
    EXPECT_EQ(acm.hardwareIds,
              (std::vector<std::u16string>{u"USB\\VID_03EB&PID_2404&REV_0100", u"USB\\VID_03EB&PID_2404"}));
    EXPECT_EQ((*snapshot)[1].portName, u"COM130");
    EXPECT_EQ((*snapshot)[1].hardwareIds,
              (std::vector<std::u16string>{u"USB\\VID_0403&PID_6001&REV_0600", u"USB\\VID_0403&PID_6001"}));
}

TEST_F(SysfsTree, OrdersByPortNumber) {
    for (const char* name : {"ttyUSB0", "ttyACM10", "ttyACM2", "ttyACM200"}) {
        emulator::addUsbTty(sysfs(), name, "03eb", "2404");
    }
    const auto snapshot = readSysfsPorts(sysfs());
    ASSERT_TRUE(snapshot);
    // A tty outside the mapping keeps its own name, which the finder skips.
    EXPECT_EQ(portNames(*snapshot),
              (std::vector<std::u16string>{u"COM3", u"COM11", u"COM129", u"ttyACM200"}));
}

TEST_F(SysfsTree, LeavesOutDevicesWhoseIdsCannotBeRead) {
    emulator::addUsbTty(sysfs(), "ttyACM0", "03eb", "2404");
    emulator::addUsbTty(sysfs(), "ttyACM1", "03eb", "2404");
    emulator::addUsbTty(sysfs(), "ttyACM2", "03eb", "2404");
    const fs::path usb = root / "devices/pci0000:00/0000:00:14.0/usb1";
    fs::remove(usb / "1-1/bcdDevice");
    std::ofstream(usb / "1-2/idVendor") << "garbage\n";
    const auto snapshot = readSysfsPorts(sysfs());
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(portNames(*snapshot), std::vector<std::u16string>{u"COM3"});
}

TEST_F(SysfsTree, NeedsTheTtyToSitOnAUsbInterface) {
    emulator::addUsbTty(sysfs(), "ttyACM0", "03eb", "2404");
    fs::remove(root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/bInterfaceNumber");
    const auto snapshot = readSysfsPorts(sysfs());
    ASSERT_TRUE(snapshot);
    EXPECT_TRUE(snapshot->empty());
}

TEST_F(SysfsTree, NoTtyClassGivesNoList) {
    EXPECT_TRUE(readSysfsPorts(sysfs()));
    fs::remove_all(root / "class");
    EXPECT_FALSE(readSysfsPorts(sysfs()));
}

TEST(SysfsSettings, RootsComeFromTheEnvironment) {
    TempDirectory directory;
    const std::string terminal = (directory.path / "missing/pts/9").string();
    {
        emulator::FakeDeviceTree tree(terminal, 3);
        EXPECT_EQ(sysfsRoot(), tree.sysfsRoot());
        EXPECT_EQ(devRoot(), tree.devRoot());
        EXPECT_EQ(devicePathForPortName("COM4"), tree.devRoot() + "/ttyACM3");
        EXPECT_EQ(fs::read_symlink(devicePathForPortName("COM4")), terminal);
        // The default source reads the tree the settings name.
        const auto snapshot = takePortSnapshot();
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(portNames(*snapshot), std::vector<std::u16string>{u"COM4"});
        tree.unplug();
        EXPECT_TRUE(takePortSnapshot()->empty());
    }
    if (std::getenv("RAZURAR_SYSFS_ROOT") == nullptr) {
        EXPECT_EQ(sysfsRoot(), "/sys");
    }
    if (std::getenv("RAZURAR_DEV_ROOT") == nullptr) {
        EXPECT_EQ(devicePathForPortName("COM1"), "/dev/ttyACM0");
        EXPECT_EQ(devicePathForPortName("COM300"), "/dev/COM300");
    }
}

} // namespace
