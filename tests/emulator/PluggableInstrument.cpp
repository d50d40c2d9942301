#include "tests/emulator/PluggableInstrument.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace emulator {

namespace {

const UsbDevice instrumentDevice{.name = "1-1"};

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

std::string makeTemporaryDirectory() {
    std::string pattern = (fs::temp_directory_path() / "razurar-plug-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    return pattern;
}

} // namespace

PluggableInstrument::PluggableInstrument(const Behaviour& behaviour)
    : behaviour(behaviour), top(makeTemporaryDirectory()) {
    fs::create_directories(devRoot());
    previousSysfsRoot = environmentValue("RAZURAR_SYSFS_ROOT");
    previousDevRoot = environmentValue("RAZURAR_DEV_ROOT");
    setenv("RAZURAR_SYSFS_ROOT", sysfsRoot().c_str(), 1);
    setenv("RAZURAR_DEV_ROOT", devRoot().c_str(), 1);
}

PluggableInstrument::~PluggableInstrument() {
    restoreEnvironment("RAZURAR_SYSFS_ROOT", previousSysfsRoot);
    restoreEnvironment("RAZURAR_DEV_ROOT", previousDevRoot);
    current.reset();
    std::error_code ignored;
    fs::remove_all(top, ignored);
}

void PluggableInstrument::plug(const std::function<void()>& beforeTty) {
    unplug();
    current = std::make_unique<InstrumentEmulator>(behaviour);
    const fs::path link = fs::path(devRoot()) / instrumentDevice.ttyName;
    std::error_code ignored;
    fs::remove(link, ignored);
    fs::create_symlink(current->devicePath(), link);
    bed.plug(instrumentDevice, beforeTty);
}

void PluggableInstrument::unplug() {
    if (!current) {
        return;
    }
    current->vanish();
    std::error_code ignored;
    fs::remove(fs::path(devRoot()) / instrumentDevice.ttyName, ignored);
    bed.unplug(instrumentDevice.name);
    current.reset();
}

InstrumentEmulator* PluggableInstrument::instrument() const {
    return current.get();
}

UsbTestbed& PluggableInstrument::testbed() {
    return bed;
}

std::string PluggableInstrument::umockdevDir() const {
    return bed.rootDir();
}

std::string PluggableInstrument::sysfsRoot() const {
    return bed.sysDir();
}

std::string PluggableInstrument::devRoot() const {
    return (fs::path(top) / "dev").string();
}

} // namespace emulator
