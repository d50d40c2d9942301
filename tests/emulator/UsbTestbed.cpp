#include "tests/emulator/UsbTestbed.h"

#include <umockdev.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace emulator {

namespace {

std::string taken(gchar* text) {
    if (text == nullptr) {
        throw std::runtime_error("the test bed did not add the device");
    }
    std::string copy = text;
    g_free(text);
    return copy;
}

} // namespace

UsbTestbed::UsbTestbed() : bed(umockdev_testbed_new()) {}

UsbTestbed::~UsbTestbed() {
    g_object_unref(bed);
}

std::string UsbTestbed::rootDir() const {
    return taken(umockdev_testbed_get_root_dir(bed));
}

std::string UsbTestbed::sysDir() const {
    return taken(umockdev_testbed_get_sys_dir(bed));
}

void UsbTestbed::plug(const UsbDevice& device, const std::function<void()>& beforeTty) {
    unplug(device.name);
    Paths paths;
    paths.device = taken(umockdev_testbed_add_device(
        bed, "usb", device.name.c_str(), nullptr, "idVendor", device.vendorId.c_str(), "idProduct",
        device.productId.c_str(), "bcdDevice", device.revision.c_str(), nullptr, "DEVTYPE", "usb_device",
        "PRODUCT", (device.vendorId + "/" + device.productId + "/" + device.revision).c_str(), nullptr));
    const std::string interfaceName = device.name + ":1.0";
    paths.interface = taken(umockdev_testbed_add_device(bed, "usb", interfaceName.c_str(), paths.device.c_str(),
                                                        "bInterfaceNumber", "00", nullptr, "DEVTYPE",
                                                        "usb_interface", nullptr));
    if (beforeTty) {
        beforeTty();
    }
    if (!device.ttyName.empty()) {
        // The test bed makes no "device" link; it is made before the tty's "add"
        // goes out, since a receiver may look for the port at once.
        const fs::path ttyDir = fs::path(rootDir()) / (paths.interface.substr(1) + "/" + device.ttyName);
        fs::create_directories(ttyDir);
        fs::create_symlink("..", ttyDir / "device");
        paths.tty = taken(umockdev_testbed_add_device(bed, "tty", device.ttyName.c_str(), paths.interface.c_str(),
                                                      "dev", "166:0", nullptr, "DEVNAME",
                                                      ("/dev/" + device.ttyName).c_str(), nullptr));
    }
    plugged[device.name] = paths;
}

void UsbTestbed::unplug(const std::string& name) {
    auto found = plugged.find(name);
    if (found == plugged.end()) {
        return;
    }
    const Paths paths = found->second;
    plugged.erase(found);
    // An event carries the properties read from the device's uevent file, so each is
    // sent while its entry still stands, then the entry goes.
    for (const std::string& syspath : {paths.tty, paths.interface}) {
        if (!syspath.empty()) {
            umockdev_testbed_uevent(bed, syspath.c_str(), "remove");
            umockdev_testbed_remove_device(bed, syspath.c_str());
        }
    }
    umockdev_testbed_uevent(bed, paths.device.c_str(), "remove");
    umockdev_testbed_remove_device(bed, paths.device.c_str());
}

} // namespace emulator
