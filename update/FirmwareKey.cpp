#include "update/FirmwareKey.h"

#include <locale>
#include <sstream>

std::string makeFirmwareKey(double deviceId) {
    // Default notation and precision 6, in the classic locale whatever the process's
    // global one is.
    std::ostringstream printed;
    printed.imbue(std::locale::classic());
    printed << deviceId;
    const std::string text = printed.str();
    if (text.size() != 6) {
        return {};
    }
    return text.substr(0, 2) + "M" + text.substr(2, 2);
}
