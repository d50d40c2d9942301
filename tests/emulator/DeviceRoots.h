// Where the tool looks for serial devices (RAZURAR_SYSFS_ROOT, RAZURAR_DEV_ROOT),
// pointed at a fake device tree while a DeviceRoots lives and put back after.
#pragma once

#include <optional>
#include <string>

namespace emulator {

class DeviceRoots {
public:
    DeviceRoots(const std::string& sysfsRoot, const std::string& devRoot);
    ~DeviceRoots();
    DeviceRoots(const DeviceRoots&) = delete;
    DeviceRoots& operator=(const DeviceRoots&) = delete;

private:
    std::optional<std::string> previousSysfsRoot;
    std::optional<std::string> previousDevRoot;
};

// A new folder under TMPDIR (or /tmp) named prefix and six random characters.
std::string makeTemporaryDirectory(const std::string& prefix);

} // namespace emulator
