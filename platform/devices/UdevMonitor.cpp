#include "platform/devices/UdevMonitor.h"

#include <fcntl.h>
#include <libudev.h>

namespace {

std::string textOf(const char* value) {
    return value ? value : "";
}

} // namespace

std::unique_ptr<UdevMonitor> UdevMonitor::open() {
    udev* context = udev_new();
    if (context == nullptr) {
        return nullptr;
    }
    udev_monitor* monitor = udev_monitor_new_from_netlink(context, "udev");
    if (monitor == nullptr) {
        udev_unref(context);
        return nullptr;
    }
    // The filter also runs in the kernel where it can; libudev applies it again to
    // each message it receives, so a socket that takes no kernel filter still works.
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "usb", "usb_device");
    udev_monitor_filter_add_match_subsystem_devtype(monitor, "tty", nullptr);
    if (udev_monitor_enable_receiving(monitor) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    const int fd = udev_monitor_get_fd(monitor);
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) {
        udev_monitor_unref(monitor);
        udev_unref(context);
        return nullptr;
    }
    return std::unique_ptr<UdevMonitor>(new UdevMonitor(context, monitor));
}

UdevMonitor::UdevMonitor(udev* context, udev_monitor* monitor) : context(context), monitor(monitor) {}

UdevMonitor::~UdevMonitor() {
    udev_monitor_unref(monitor);
    udev_unref(context);
}

int UdevMonitor::fd() const {
    return udev_monitor_get_fd(monitor);
}

std::optional<DeviceEvent> UdevMonitor::receive() {
    udev_device* device = udev_monitor_receive_device(monitor);
    if (device == nullptr) {
        return std::nullopt;
    }
    DeviceEvent event;
    event.action = textOf(udev_device_get_action(device));
    event.subsystem = textOf(udev_device_get_subsystem(device));
    event.devtype = textOf(udev_device_get_devtype(device));
    event.devpath = textOf(udev_device_get_devpath(device));
    if (event.subsystem == "tty" && event.action == "add") {
        // Owned by device; found through sysfs, which still holds the tty on "add".
        udev_device* usbDevice = udev_device_get_parent_with_subsystem_devtype(device, "usb", "usb_device");
        if (usbDevice != nullptr) {
            event.usbDevicePath = textOf(udev_device_get_devpath(usbDevice));
        }
    }
    udev_device_unref(device);
    return event;
}
