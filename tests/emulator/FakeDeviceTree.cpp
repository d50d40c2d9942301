#include "tests/emulator/FakeSysfs.h"
#include "tests/emulator/InstrumentEmulator.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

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

std::string makeTemporaryDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/razurar-devices-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary folder: " + std::string(std::strerror(errno)));
    }
    return pattern;
}

} // namespace

struct FakeDeviceTree::State {
    fs::path top;
    std::string ttyName;
    std::string vendorId;
    std::string productId;
    std::optional<std::string> previousSysfsRoot;
    std::optional<std::string> previousDevRoot;
};

FakeDeviceTree::FakeDeviceTree(const std::string& terminalPath, int acmIndex, const std::string& vendorId,
                               const std::string& productId)
    : state(std::make_unique<State>()) {
    state->top = makeTemporaryDirectory();
    state->ttyName = "ttyACM" + std::to_string(acmIndex);
    state->vendorId = vendorId;
    state->productId = productId;
    fs::create_directories(devRoot());
    plug(terminalPath);
    state->previousSysfsRoot = environmentValue("RAZURAR_SYSFS_ROOT");
    state->previousDevRoot = environmentValue("RAZURAR_DEV_ROOT");
    setenv("RAZURAR_SYSFS_ROOT", sysfsRoot().c_str(), 1);
    setenv("RAZURAR_DEV_ROOT", devRoot().c_str(), 1);
}

FakeDeviceTree::~FakeDeviceTree() {
    restoreEnvironment("RAZURAR_SYSFS_ROOT", state->previousSysfsRoot);
    restoreEnvironment("RAZURAR_DEV_ROOT", state->previousDevRoot);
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
