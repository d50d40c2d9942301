#include "tests/emulator/DeviceRoots.h"
#include "tests/emulator/FakeSysfs.h"
#include "tests/emulator/InstrumentEmulator.h"

#include <filesystem>

namespace fs = std::filesystem;

namespace emulator {

struct FakeDeviceTree::State {
    fs::path top;
    std::string ttyName;
    std::string vendorId;
    std::string productId;
    std::optional<DeviceRoots> roots;
};

FakeDeviceTree::FakeDeviceTree(const std::string& terminalPath, int acmIndex, const std::string& vendorId,
                               const std::string& productId)
    : state(std::make_unique<State>()) {
    state->top = makeTemporaryDirectory("razurar-devices-");
    state->ttyName = "ttyACM" + std::to_string(acmIndex);
    state->vendorId = vendorId;
    state->productId = productId;
    fs::create_directories(devRoot());
    plug(terminalPath);
    state->roots.emplace(sysfsRoot(), devRoot());
}

FakeDeviceTree::~FakeDeviceTree() {
    state->roots.reset();
    std::error_code ignored;
    fs::remove_all(state->top, ignored);
}

std::string FakeDeviceTree::sysfsRoot() const {
    return (state->top / "sys").string();
}

std::string FakeDeviceTree::devRoot() const {
    return (state->top / "dev").string();
}

void FakeDeviceTree::unplug() {
    removeTty(sysfsRoot(), state->ttyName);
    std::error_code ignored;
    fs::remove(fs::path(devRoot()) / state->ttyName, ignored);
}

void FakeDeviceTree::plug(const std::string& terminalPath) {
    unplug();
    addUsbTty(sysfsRoot(), state->ttyName, state->vendorId, state->productId);
    fs::create_symlink(terminalPath, fs::path(devRoot()) / state->ttyName);
}

} // namespace emulator
