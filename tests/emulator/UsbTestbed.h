// USB devices plugged and unplugged in a umockdev test bed: a fake sysfs with the
// device, its interface and its tty, and the device manager's events for each, which
// the tool's real libudev monitor receives when the process runs under
// umockdev-wrapper (or the tool runs under it with UMOCKDEV_DIR set to rootDir()).
//
// The tty hangs below the interface with a "device" link to it, so the tool's sysfs
// port reader finds it with RAZURAR_SYSFS_ROOT set to sysDir().
#pragma once

#include <functional>
#include <map>
#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace emulator {

struct UsbDevice {
    std::string name = "1-1"; // the kernel's name: bus and hub port
    std::string vendorId = "03eb";
    std::string productId = "2404";
    std::string revision = "0100";
    std::string ttyName = "ttyACM0"; // empty for a device that is not a serial port
};

class UsbTestbed {
public:
    UsbTestbed();
    ~UsbTestbed();
    UsbTestbed(const UsbTestbed&) = delete;
    UsbTestbed& operator=(const UsbTestbed&) = delete;

    std::string rootDir() const;
    std::string sysDir() const;

    // Adds the device, then its interface, then its tty, each announced by "add" as
    // the kernel does; beforeTty runs between the interface and the tty.
    void plug(const UsbDevice& device, const std::function<void()>& beforeTty = {});
    // Announces "remove" for the tty, the interface and the device, in that order,
    // each after its sysfs entry has gone. Unknown names are ignored.
    void unplug(const std::string& name);

private:
    struct Paths {
        std::string device, interface, tty; // syspaths; tty empty when there is none
    };

    UMockdevTestbed* bed;
    std::map<std::string, Paths> plugged;
};

} // namespace emulator
