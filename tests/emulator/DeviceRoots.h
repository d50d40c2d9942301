// Where the tool looks for serial devices (RAZURAR_SYSFS_ROOT, RAZURAR_DEV_ROOT),
// pointed at a fake device tree while a DeviceRoots lives and put back after.
#pragma once

#include "tests/support/ScopedEnvironmentVariable.h"

#include <string>

namespace emulator {

class DeviceRoots {
public:
    DeviceRoots(const std::string& sysfsRoot, const std::string& devRoot);
    DeviceRoots(const DeviceRoots&) = delete;
    DeviceRoots& operator=(const DeviceRoots&) = delete;

private:
    ScopedEnvironmentVariable sysfsRoot;
    ScopedEnvironmentVariable devRoot;
};

// A new folder under TMPDIR (or /tmp) named prefix and six random characters.
std::string makeTemporaryDirectory(const std::string& prefix);

} // namespace emulator
