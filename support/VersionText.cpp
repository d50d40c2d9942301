#include "support/VersionText.h"

#include <sstream>

std::string versionToText(int32_t version) {
    std::ostringstream stream;
    stream << version;
    const std::string digits = stream.str();
    stream.str("");
    if (digits.size() == 6) {
        stream << digits.substr(0, 2) << '.' << digits.substr(2, 2) << '.' << digits.substr(4, 2);
    } else if (digits.size() == 5) {
        stream << digits.substr(0, 1) << '.' << digits.substr(1, 2) << '.' << digits.substr(3, 2);
    }
    return stream.str();
}
