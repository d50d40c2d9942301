#include "platform/devices/PlugEventMapper.h"

#include <algorithm>

namespace {

bool isUsbDevice(const DeviceEvent& event) {
    return event.subsystem == "usb" && event.devtype == "usb_device";
}

} // namespace

PlugEventMapper::PlugEventMapper(std::chrono::milliseconds settleTime) : settleTime(settleTime) {}

PlugEventMapper::KnownDevice* PlugEventMapper::deviceAt(const std::string& devpath) {
    auto found = std::find_if(devices.begin(), devices.end(),
                              [&](const KnownDevice& device) { return device.devpath == devpath; });
    return found == devices.end() ? nullptr : &*found;
}

// The deepest known device whose path holds childDevpath (a hub's device sits below
// the hub's). A removed tty can no longer be asked for its USB device, so its path
// tells.
PlugEventMapper::KnownDevice* PlugEventMapper::deviceAbove(const std::string& childDevpath) {
    KnownDevice* deepest = nullptr;
    for (KnownDevice& device : devices) {
        const bool above = childDevpath.size() > device.devpath.size() &&
                           childDevpath.compare(0, device.devpath.size(), device.devpath) == 0 &&
                           childDevpath[device.devpath.size()] == '/';
        if (above && (deepest == nullptr || device.devpath.size() > deepest->devpath.size())) {
            deepest = &device;
        }
    }
    return deepest;
}

std::vector<PlugNotice> PlugEventMapper::onEvent(const DeviceEvent& event, Clock::time_point now) {
    if (isUsbDevice(event) && event.action == "add") {
        if (deviceAt(event.devpath) == nullptr) {
            devices.push_back({event.devpath, now + settleTime, {}});
        }
        return {};
    }
    if (isUsbDevice(event) && event.action == "remove") {
        // Also when it goes before its arrival was given: the removal still has the
        // handler look whether the instrument is there.
        std::erase_if(devices, [&](const KnownDevice& device) { return device.devpath == event.devpath; });
        return {PlugNotice::removal};
    }
    if (event.subsystem != "tty") {
        return {};
    }
    if (event.action == "add" && !event.usbDevicePath.empty()) {
        KnownDevice* device = deviceAt(event.usbDevicePath);
        if (device == nullptr) {
            devices.push_back({event.usbDevicePath, std::nullopt, {}});
            device = &devices.back();
        }
        const bool hadPort = !device->ttys.empty();
        device->ttys.insert(event.devpath);
        device->deadline.reset();
        if (hadPort) {
            return {};
        }
        return {PlugNotice::arrival};
    }
    if (event.action == "remove") {
        if (KnownDevice* device = deviceAbove(event.devpath)) {
            device->ttys.erase(event.devpath);
        }
    }
    return {};
}

std::vector<PlugNotice> PlugEventMapper::onTimer(Clock::time_point now) {
    std::vector<PlugNotice> notices;
    for (KnownDevice& device : devices) {
        if (device.deadline && *device.deadline <= now) {
            device.deadline.reset();
            notices.push_back(PlugNotice::arrival);
        }
    }
    return notices;
}

std::optional<PlugEventMapper::Clock::time_point> PlugEventMapper::nextDeadline() const {
    std::optional<Clock::time_point> next;
    for (const KnownDevice& device : devices) {
        if (device.deadline && (!next || *device.deadline < *next)) {
            next = device.deadline;
        }
    }
    return next;
}
