#include "link/Z850uvi.h"

#include "platform/serial/PortList.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

// The port name is read into a buffer of 16 UTF-16 units, its terminating NUL
// included: a name of 16 or more characters does not fit and stops the search.
constexpr std::size_t portNameCapacity = 16;
constexpr int firstPort = 1;
constexpr int lastPort = 256;

// The search held between calls. A snapshot is held exactly while a search runs.
struct Search {
    std::u16string lastText;
    std::optional<PortSnapshot> devices;
    std::size_t index = 0;
};

Search& heldSearch() {
    static Search search;
    return search;
}

// The name as the platform's wide-text routines see it: up to its first NUL.
std::u16string untilNul(const std::u16string& text) {
    return text.substr(0, text.find(u'\0'));
}

bool startsWithComIgnoringCase(const std::u16string& name) {
    if (name.size() < 3) {
        return false;
    }
    auto upper = [](char16_t c) {
        return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
    };
    return upper(name[0]) == u'C' && upper(name[1]) == u'O' && upper(name[2]) == u'M';
}

bool isBlank(char16_t c) {
    return c == u' ' || (c >= u'\t' && c <= u'\r');
}

// The decimal number after "COM": leading blanks and one sign allowed, digits read
// up to the first other character; no digit gives 0. Saturates far above 256.
int64_t portNumberOf(const std::u16string& name) {
    std::size_t at = 3;
    while (at < name.size() && isBlank(name[at])) {
        ++at;
    }
    bool negative = false;
    if (at < name.size() && (name[at] == u'+' || name[at] == u'-')) {
        negative = name[at] == u'-';
        ++at;
    }
    int64_t value = 0;
    for (; at < name.size() && name[at] >= u'0' && name[at] <= u'9'; ++at) {
        if (value < 1000000) {
            value = value * 10 + (name[at] - u'0');
        }
    }
    return negative ? -value : value;
}

} // namespace

int findComPort(const std::u16string& hardwareId) {
    Search& search = heldSearch();
    if (hardwareId != search.lastText) {
        search.lastText = hardwareId;
        search.devices.reset();
    }
    if (!search.devices) {
        search.index = 0;
        search.devices = takePortSnapshot();
        if (!search.devices) {
            return 0;
        }
    }

    const PortSnapshot& devices = *search.devices;
    while (search.index < devices.size()) {
        const PortDevice& device = devices[search.index];
        if (device.key == PortDevice::HardwareKey::missing) {
            ++search.index;
            continue;
        }
        if (device.key == PortDevice::HardwareKey::failed) {
            break;
        }
        if (!device.portName || device.portName->size() >= portNameCapacity) {
            break;
        }
        ++search.index;
        const std::u16string name = untilNul(*device.portName);
        if (!startsWithComIgnoringCase(name)) {
            continue;
        }
        const int64_t number = portNumberOf(name);
        if (number < firstPort || number > lastPort) {
            break;
        }
        if (!device.hardwareIds || device.hardwareIds->empty()) {
            break;
        }
        // Only the first, most specific hardware id is searched, with regard to case.
        if (untilNul(device.hardwareIds->front()).find(hardwareId) != std::u16string::npos) {
            return static_cast<int>(number);
        }
    }
    search.devices.reset();
    return 0;
}
