// The serial-port device list read from sysfs: every tty under <root>/class/tty
// whose device belongs to a USB interface. Each becomes one PortDevice with
//     hardware ids  USB\VID_vvvv&PID_pppp&REV_rrrr, then USB\VID_vvvv&PID_pppp
//                   (upper-case hex from the USB device's idVendor, idProduct, bcdDevice)
//     port name     COM<n> by the PortNames mapping, or the tty name when it has none
// in ascending order of port number (ttys without a number last, by name).
#pragma once

#include "platform/serial/PortList.h"

#include <optional>
#include <string>

// RAZURAR_SYSFS_ROOT when set and not empty, else "/sys".
std::string sysfsRoot();

// nullopt when <root>/class/tty cannot be listed. Entries whose attributes cannot
// be read are left out.
std::optional<PortSnapshot> readSysfsPorts(const std::string& root);
