// Lays out tty entries in a sysfs-like tree the way the kernel shows them, so that
// the tool's real sysfs reader finds them:
//     class/tty/ttyACM0 -> ../../devices/.../usb1/1-1/1-1:1.0/tty/ttyACM0
//     .../tty/ttyACM0/device -> ../../../1-1:1.0        (the USB interface)
//     .../usb1/1-1/{idVendor,idProduct,bcdDevice}       (the USB device)
// ttyUSB<k> hangs one level deeper (interface/ttyUSB<k>/tty/ttyUSB<k>, device ->
// the usb-serial port); other names are laid out as platform serial ports.
#pragma once

#include <string>

namespace emulator {

// vendorId, productId and revision as sysfs writes them: four lower-case hex digits.
void addUsbTty(const std::string& sysfsRoot, const std::string& ttyName, const std::string& vendorId,
               const std::string& productId, const std::string& revision = "0100");
// A serial port that is not on USB (like ttyS0).
void addPlatformTty(const std::string& sysfsRoot, const std::string& ttyName);
// Removes the tty's class entry and the device directories that addUsbTty or
// addPlatformTty made for it.
void removeTty(const std::string& sysfsRoot, const std::string& ttyName);

} // namespace emulator
