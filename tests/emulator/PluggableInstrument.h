// The emulated instrument plugged in and out through a umockdev test bed, as the
// device manager would show real hardware: plug() starts a fresh instrument on a new
// pseudo-terminal, links it as ttyACM0 in a dev root of its own and plugs its USB
// device (03eb:2404, interface, ttyACM0) into the test bed; unplug() makes the
// instrument vanish, as a pulled cable does, then unplugs the device.
//
// While it lives, RAZURAR_SYSFS_ROOT points at the test bed's sysfs and
// RAZURAR_DEV_ROOT at its dev root; the destructor restores both. The process (or the
// tool, with UMOCKDEV_DIR set to umockdevDir()) must run under umockdev-wrapper for
// libudev to see the test bed.
#pragma once

#include "tests/emulator/DeviceRoots.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/emulator/UsbTestbed.h"

#include <functional>
#include <memory>
#include <string>

namespace emulator {

class PluggableInstrument {
public:
    explicit PluggableInstrument(const Behaviour& behaviour = {});
    ~PluggableInstrument();
    PluggableInstrument(const PluggableInstrument&) = delete;
    PluggableInstrument& operator=(const PluggableInstrument&) = delete;

    // beforeTty runs once the USB device and its interface are in, just before its
    // tty is added and announced.
    void plug(const std::function<void()>& beforeTty = {});
    void unplug();
    // The instrument while plugged in; nullptr otherwise.
    InstrumentEmulator* instrument() const;
    UsbTestbed& testbed();

    std::string umockdevDir() const;
    std::string sysfsRoot() const;
    std::string devRoot() const;

private:
    Behaviour behaviour;
    UsbTestbed bed;
    std::string top; // holds the dev root
    DeviceRoots roots;
    std::unique_ptr<InstrumentEmulator> current;
};

} // namespace emulator
