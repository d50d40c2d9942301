#include "tests/emulator/DeviceRoots.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace emulator {

namespace {

std::optional<std::string> environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

void restoreEnvironment(const char* name, const std::optional<std::string>& value) {
    if (value) {
        setenv(name, value->c_str(), 1);
    } else {
        unsetenv(name);
    }
}

} // namespace

DeviceRoots::DeviceRoots(const std::string& sysfsRoot, const std::string& devRoot)
    : previousSysfsRoot(environmentValue("RAZURAR_SYSFS_ROOT")),
      previousDevRoot(environmentValue("RAZURAR_DEV_ROOT")) {
    setenv("RAZURAR_SYSFS_ROOT", sysfsRoot.c_str(), 1);
    setenv("RAZURAR_DEV_ROOT", devRoot.c_str(), 1);
}

DeviceRoots::~DeviceRoots() {
    restoreEnvironment("RAZURAR_SYSFS_ROOT", previousSysfsRoot);
    restoreEnvironment("RAZURAR_DEV_ROOT", previousDevRoot);
}

std::string makeTemporaryDirectory(const std::string& prefix) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/" + prefix + "XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    return pattern;
}

} // namespace emulator
