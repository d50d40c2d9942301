#include "tests/emulator/PluggableInstrument.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace emulator {

namespace {

const UsbDevice instrumentDevice{.name = "1-1"};

} // namespace

PluggableInstrument::PluggableInstrument(const Behaviour& behaviour)
    : behaviour(behaviour), top(makeTemporaryDirectory("razurar-plug-")), roots(sysfsRoot(), devRoot()) {
    fs::create_directories(devRoot());
}

PluggableInstrument::~PluggableInstrument() {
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
