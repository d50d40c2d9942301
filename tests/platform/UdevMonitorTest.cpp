// The real libudev monitor against devices plugged into a umockdev test bed (the test
// runs under umockdev-wrapper).
#include "platform/devices/UdevMonitor.h"
#include "tests/emulator/UsbTestbed.h"

#include <gtest/gtest.h>

#include <poll.h>

namespace {

constexpr int eventWaitMs = 5000;

// The events waiting now, after waiting up to eventWaitMs for the first.
std::vector<DeviceEvent> waitingEvents(UdevMonitor& monitor) {
    std::vector<DeviceEvent> events;
    pollfd readable{monitor.fd(), POLLIN, 0};
    if (poll(&readable, 1, eventWaitMs) <= 0) {
        return events;
    }
    while (auto event = monitor.receive()) {
        events.push_back(*event);
    }
    return events;
}

std::string describe(const std::vector<DeviceEvent>& events) {
    std::string text;
    for (const DeviceEvent& event : events) {
        text += event.action + " " + event.subsystem + " " + event.devtype + " " + event.devpath + " [" +
                event.usbDevicePath + "]\n";
    }
    return text;
}

TEST(UdevMonitorTest, SeesUsbDevicesAndTheirTtysOnly) {
    emulator::UsbTestbed testbed;
    std::unique_ptr<UdevMonitor> monitor = UdevMonitor::open();
    ASSERT_NE(monitor, nullptr);
    EXPECT_FALSE(monitor->receive()) << "nothing is waiting yet, and receive does not block";

    testbed.plug({.name = "1-2"});
    std::vector<DeviceEvent> plugged = waitingEvents(*monitor);
    // The interface in between is filtered out.
    ASSERT_EQ(plugged.size(), 2u) << describe(plugged);
    EXPECT_EQ(plugged[0].action, "add");
    EXPECT_EQ(plugged[0].subsystem, "usb");
    EXPECT_EQ(plugged[0].devtype, "usb_device");
    EXPECT_EQ(plugged[0].devpath, "/devices/1-2");
    EXPECT_EQ(plugged[1].action, "add");
    EXPECT_EQ(plugged[1].subsystem, "tty");
    EXPECT_EQ(plugged[1].devpath, "/devices/1-2/1-2:1.0/ttyACM0");
    EXPECT_EQ(plugged[1].usbDevicePath, "/devices/1-2") << "the tty's USB device is found through sysfs";

    testbed.unplug("1-2");
    std::vector<DeviceEvent> unplugged = waitingEvents(*monitor);
    ASSERT_EQ(unplugged.size(), 2u) << describe(unplugged);
    EXPECT_EQ(unplugged[0].action, "remove");
    EXPECT_EQ(unplugged[0].subsystem, "tty");
    EXPECT_EQ(unplugged[0].usbDevicePath, "");
    EXPECT_EQ(unplugged[1].action, "remove");
    EXPECT_EQ(unplugged[1].devtype, "usb_device");
    EXPECT_EQ(unplugged[1].devpath, "/devices/1-2");
}

} // namespace
