// Turns the kernel's device events into one arrival per plugged USB device and one
// removal per unplugged one.
//
// The kernel announces a plug as several events: the USB device, then each of its
// interfaces, then (for a serial device) its tty, each as "add" and often "bind".
// The window's handler must run once per plug and only once the instrument's port
// can be opened, so the mapper holds a USB device's arrival until a tty below it has
// been added, or until the settle time has passed for a device that has none. A
// device's further ttys give nothing more. An unplug gives its removal at the USB
// device's "remove", which comes after its ttys are gone. A tty added to a device
// that has none at that moment (it came after the settle time, or its driver was
// bound again) is a new chance to connect and gives an arrival of its own.
// Everything else (interfaces, bind and change events) is ignored.
//
// No clock and no I/O: the caller passes the time of each event and asks again at
// nextDeadline(), so tests can drive it with made-up events and times.
#pragma once

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One event as the device manager reports it, reduced to what the mapping reads.
struct DeviceEvent {
    std::string action;    // "add", "remove", "bind", "change", ...
    std::string subsystem; // "usb", "tty", ...
    std::string devtype;   // "usb_device" or "usb_interface" for usb; often empty
    std::string devpath;   // the device's path below /sys, e.g. /devices/.../1-1
    // For a tty: the devpath of the USB device it belongs to; empty when it is on
    // no USB device or that could not be found.
    std::string usbDevicePath;
};

enum class PlugNotice { arrival, removal };

class PlugEventMapper {
public:
    using Clock = std::chrono::steady_clock;

    explicit PlugEventMapper(std::chrono::milliseconds settleTime);

    // The notices this event gives at once, in order.
    std::vector<PlugNotice> onEvent(const DeviceEvent& event, Clock::time_point now);
    // The arrivals whose settle time has passed by now.
    std::vector<PlugNotice> onTimer(Clock::time_point now);
    // When onTimer has something to give next; nullopt while no arrival is held.
    std::optional<Clock::time_point> nextDeadline() const;

private:
    struct KnownDevice {
        std::string devpath;
        // Set while the arrival is held back; unset once it has been given.
        std::optional<Clock::time_point> deadline;
        std::set<std::string> ttys; // devpaths of its present ttys
    };

    KnownDevice* deviceAt(const std::string& devpath);
    KnownDevice* deviceAbove(const std::string& childDevpath);

    std::chrono::milliseconds settleTime;
    // Devices seen plugged, and devices plugged before we started once a tty of
    // theirs has come; each leaves at its removal.
    std::vector<KnownDevice> devices;
};
