#include "tests/emulator/FakeSysfs.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace emulator {

namespace {

const fs::path controller = "devices/pci0000:00/0000:00:14.0";

void writeAttribute(const fs::path& file, const std::string& value) {
    std::ofstream out(file);
    out << value << '\n';
    if (!out) {
        throw std::runtime_error("cannot write " + file.string());
    }
}

// ttyACM<k> sits on bus 1, ttyUSB<k> on bus 2, both at hub port k+1.
struct UsbPlace {
    fs::path device;    // relative to the sysfs root
    fs::path interface; // relative to the sysfs root
    bool usbSerial;
};

UsbPlace usbPlaceOf(const std::string& ttyName) {
    const bool usbSerial = ttyName.rfind("ttyUSB", 0) == 0;
    const std::string bus = usbSerial ? "2" : "1";
    std::string index;
    for (char c : ttyName) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            index += c;
        }
    }
    const std::string port = bus + "-" + std::to_string(index.empty() ? 1 : std::stoi(index) + 1);
    const fs::path device = controller / ("usb" + bus) / port;
    return {device, device / (port + ":1.0"), usbSerial};
}

fs::path platformDeviceOf(const std::string& ttyName) {
    return fs::path("devices/platform") / ("serial-" + ttyName);
}

void linkClassEntry(const fs::path& root, const std::string& ttyName, const fs::path& ttyDir) {
    fs::create_directories(root / "class/tty");
    fs::create_symlink(fs::path("../..") / ttyDir, root / "class/tty" / ttyName);
}

} // namespace

void addUsbTty(const std::string& sysfsRoot, const std::string& ttyName, const std::string& vendorId,
               const std::string& productId, const std::string& revision) {
    const fs::path root = sysfsRoot;
    const UsbPlace place = usbPlaceOf(ttyName);
    fs::create_directories(root / place.interface);
    writeAttribute(root / place.device / "idVendor", vendorId);
    writeAttribute(root / place.device / "idProduct", productId);
    writeAttribute(root / place.device / "bcdDevice", revision);
    writeAttribute(root / place.interface / "bInterfaceNumber", "00");

    const fs::path parent = place.usbSerial ? place.interface / ttyName : place.interface;
    const fs::path ttyDir = parent / "tty" / ttyName;
    fs::create_directories(root / ttyDir);
    writeAttribute(root / ttyDir / "dev", "166:0");
    fs::create_symlink(fs::path("../../..") / parent.filename(), root / ttyDir / "device");
    linkClassEntry(root, ttyName, ttyDir);
}

void addPlatformTty(const std::string& sysfsRoot, const std::string& ttyName) {
    const fs::path root = sysfsRoot;
    const fs::path parent = platformDeviceOf(ttyName);
    const fs::path ttyDir = parent / "tty" / ttyName;
    fs::create_directories(root / ttyDir);
    writeAttribute(root / ttyDir / "dev", "4:64");
    fs::create_symlink(fs::path("../../..") / parent.filename(), root / ttyDir / "device");
    linkClassEntry(root, ttyName, ttyDir);
}

void removeTty(const std::string& sysfsRoot, const std::string& ttyName) {
    const fs::path root = sysfsRoot;
    std::error_code ignored;
    fs::remove(root / "class/tty" / ttyName, ignored);
    fs::remove_all(root / usbPlaceOf(ttyName).device, ignored);
    fs::remove_all(root / platformDeviceOf(ttyName), ignored);
}

} // namespace emulator
