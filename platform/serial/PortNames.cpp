/*
 * Maps tty names to COM names and back through a table of two kinds, each owning a block of 128
 * numbers: ttyACM from COM1 and ttyUSB from COM129. Both directions share plainNumber, which
 * refuses signs, leading zeros and more than three digits, so each port has a single spelling.
 */
#include "platform/serial/PortNames.h"

#include <cstdlib>

namespace {

constexpr int portsPerKind = 128;

struct TtyKind {
    const char* prefix;
    int firstPort;
};
// firstPort is the COM number of tty index 0, so ttyUSB5 gives 129 + 5 = COM134.
constexpr TtyKind ttyKinds[] = {{"ttyACM", 1}, {"ttyUSB", 1 + portsPerKind}};

// A decimal number without sign or leading zeros ("0" itself allowed), below limit.
std::optional<int> plainNumber(const std::string& text, int limit) {
    // Three digits are enough because every limit passed in is at most 257, and the length check
    // keeps the sum from growing large.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) {
        return std::nullopt;
    }
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    if (value >= limit) {
        return std::nullopt;
    }
    return value;
}

} // namespace

std::optional<std::string> portNameForTty(const std::string& ttyName) {
    for (const TtyKind& kind : ttyKinds) {
        const std::string prefix = kind.prefix;
        if (ttyName.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        if (auto index = plainNumber(ttyName.substr(prefix.size()), portsPerKind)) {
            return "COM" + std::to_string(kind.firstPort + *index);
        }
        // A matching prefix with a bad number ends the search, so ttyACM128 gives nullopt instead
        // of being tried against the next kind.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> ttyForPortName(const std::string& portName) {
    if (portName.compare(0, 3, "COM") != 0) {
        return std::nullopt;
    }
    // The limit 257 lets COM1 to COM256 through; COM0 passes plainNumber and is refused just
    // below.
    auto number = plainNumber(portName.substr(3), 1 + 2 * portsPerKind);
    if (!number || *number == 0) {
        return std::nullopt;
    }
    for (const TtyKind& kind : ttyKinds) {
        if (*number >= kind.firstPort && *number < kind.firstPort + portsPerKind) {
            return kind.prefix + std::to_string(*number - kind.firstPort);
        }
    }
    return std::nullopt;
}

std::string devRoot() {
    const char* root = std::getenv("RAZURAR_DEV_ROOT");
    if (root == nullptr || *root == '\0') {
        return "/dev";
    }
    return root;
}

std::string devicePathForPortName(const std::string& portName) {
    return devRoot() + "/" + ttyForPortName(portName).value_or(portName);
}
