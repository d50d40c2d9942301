/*
 * Builds the port snapshot from sysfs: each entry under class/tty is followed from its device link
 * up toward a USB device, and one reached through an interface yields two hardware ids and a port
 * name. Entries are gathered with a sort key, sorted, then moved into the snapshot. Failing to
 * list the tty folder fails the whole read, while an entry whose path or attributes cannot be read
 * is only left out.
 */
#include "platform/serial/SysfsPortList.h"

#include "platform/serial/PortNames.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <tuple>

namespace fs = std::filesystem;

namespace {

// ttyACM: device -> the USB interface; ttyUSB: device -> the usb-serial port, a
// child of the interface. The USB device is the interface's parent.
constexpr int maxLevelsToUsbDevice = 3;

// Only exactly four hex digits pass, upper-cased, so a file holding abcd gives ABCD.
std::optional<std::string> readHexAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    if (!(in >> value) || value.size() != 4) {
        return std::nullopt;
    }
    for (char& c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return value;
}

std::u16string widen(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// The hardware ids of the USB device that the tty's device belongs to, or nullopt
// when it belongs to none.
std::optional<std::vector<std::u16string>> usbHardwareIds(const fs::path& ttyEntry) {
    std::error_code error;
    fs::path level = fs::canonical(ttyEntry / "device", error);
    if (error) {
        return std::nullopt;
    }
    fs::path child;
    // has_relative_path stops the climb at the root, where parent_path would no longer change.
    for (int i = 0; i <= maxLevelsToUsbDevice && level.has_relative_path(); ++i) {
        if (fs::exists(level / "idVendor", error) && fs::exists(level / "idProduct", error)) {
            // The USB device must be reached from an interface, the level just below it having
            // bInterfaceNumber; a device link that is itself the USB device gives nothing.
            if (child.empty() || !fs::exists(child / "bInterfaceNumber", error)) {
                return std::nullopt;
            }
            auto vendor = readHexAttribute(level / "idVendor");
            auto product = readHexAttribute(level / "idProduct");
            auto revision = readHexAttribute(level / "bcdDevice");
            if (!vendor || !product || !revision) {
                return std::nullopt;
            }
            const std::string withoutRevision = "USB\\VID_" + *vendor + "&PID_" + *product;
            // With idVendor ABCD, idProduct 1234 and bcdDevice 0100 the ids are
            // USB\VID_ABCD&PID_1234&REV_0100, then USB\VID_ABCD&PID_1234.
            return std::vector<std::u16string>{widen(withoutRevision + "&REV_" + *revision),
                                               widen(withoutRevision)};
        }
        child = level;
        level = level.parent_path();
    }
    return std::nullopt;
}

int listOrder(const std::string& portName) {
    if (portName.compare(0, 3, "COM") == 0) {
        // COM7 sorts as 7; names outside the mapping sort at 1000, after every mapped number,
        // which ends at 256.
        return std::atoi(portName.c_str() + 3);
    }
    return 1000;
}

} // namespace

std::string sysfsRoot() {
    const char* root = std::getenv("RAZURAR_SYSFS_ROOT");
    if (root == nullptr || *root == '\0') {
        return "/sys";
    }
    return root;
}

std::optional<PortSnapshot> readSysfsPorts(const std::string& root) {
    std::error_code error;
    std::vector<std::tuple<int, std::string, PortDevice>> found;
    fs::directory_iterator entry(fs::path(root) / "class" / "tty", error);
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        const std::string ttyName = entry->path().filename().string();
        auto hardwareIds = usbHardwareIds(entry->path());
        if (!hardwareIds) {
            continue;
        }
        const std::string portName = portNameForTty(ttyName).value_or(ttyName);
        PortDevice device;
        device.portName = widen(portName);
        device.hardwareIds = std::move(hardwareIds);
        found.emplace_back(listOrder(portName), ttyName, std::move(device));
    }
    if (error) {
        return std::nullopt;
    }
    // Entries with the same order, such as unmapped ttys, fall back to the tty name.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return std::tie(std::get<0>(a), std::get<1>(a)) < std::tie(std::get<0>(b), std::get<1>(b));
    });
    PortSnapshot snapshot;
    snapshot.reserve(found.size());
    for (auto& entry : found) {
        snapshot.push_back(std::move(std::get<2>(entry)));
    }
    return snapshot;
}
