// The present serial-port devices, as the USB port finder walks them: for each
// device, whether its hardware key opens, its "portname" value and its hardware-id
// list. On Linux the list is read from sysfs (SysfsPortList.h); tests install a
// fake source. A snapshot is taken whole when a search starts, so the finder never
// sees a device list change under it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

struct PortDevice {
    enum class HardwareKey {
        present, // opens; portName tells what its "portname" value holds
        missing, // the device has no hardware key (skipped by the finder)
        failed   // opening the key failed for another reason
    };

    HardwareKey key = HardwareKey::present;
    // The "portname" value; nullopt when the value is missing or cannot be read.
    std::optional<std::u16string> portName;
    // The hardware ids, most specific first; nullopt when the property cannot be
    // read as a list of texts. An empty list is a property of size 0.
    std::optional<std::vector<std::u16string>> hardwareIds;
};

using PortSnapshot = std::vector<PortDevice>;
// Returns the present devices in list order, or nullopt when no list can be taken.
using PortListSource = std::function<std::optional<PortSnapshot>()>;

// A fresh snapshot from the installed source (by default the sysfs reader under
// RAZURAR_SYSFS_ROOT). Never throws but for lack of memory.
std::optional<PortSnapshot> takePortSnapshot();

// Installs another source (an empty one restores the default) and returns the
// previous one. Not locked: set it before any search runs.
PortListSource setPortListSource(PortListSource source);
