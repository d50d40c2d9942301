// The device manager's events for USB devices and ttys, read from libudev's monitor
// (events udev has finished processing, so device nodes and their permissions are in
// place). The socket is non-blocking: the owner watches fd() and calls receive()
// until it gives nothing.
#pragma once

#include "platform/devices/PlugEventMapper.h"

#include <memory>
#include <optional>

struct udev;
struct udev_monitor;

class UdevMonitor {
public:
    // Nullptr when the monitor cannot be had (no netlink socket, for instance in a
    // container without the device manager's events).
    static std::unique_ptr<UdevMonitor> open();
    ~UdevMonitor();
    UdevMonitor(const UdevMonitor&) = delete;
    UdevMonitor& operator=(const UdevMonitor&) = delete;

    int fd() const;
    // The next waiting event; nullopt when none is waiting.
    std::optional<DeviceEvent> receive();

private:
    UdevMonitor(udev* context, udev_monitor* monitor);

    udev* context;
    udev_monitor* monitor;
};
