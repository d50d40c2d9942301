#include "tests/emulator/DeviceRoots.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace emulator {

DeviceRoots::DeviceRoots(const std::string& sysfsRoot, const std::string& devRoot)
    : sysfsRoot("RAZURAR_SYSFS_ROOT", sysfsRoot), devRoot("RAZURAR_DEV_ROOT", devRoot) {}

std::string makeTemporaryDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    return pattern;
}

} // namespace emulator
