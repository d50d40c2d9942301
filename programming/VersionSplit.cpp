#include "programming/VersionSplit.h"

#include "support/SystemRoutines.h"

#include <sstream>

void splitVersion(int32_t version, int32_t* major, int32_t* minor, int32_t* patch) {
    std::ostringstream stream;
    stream << version;
    const std::string digits = stream.str();
    // stringToInt's own result is not looked at: each field is plain digits.
    if (digits.size() == 5) {
        stringToInt(digits.substr(0, 1), *major);
        stringToInt(digits.substr(1, 2), *minor);
        stringToInt(digits.substr(3, 2), *patch);
    } else if (digits.size() == 6) {
        stringToInt(digits.substr(0, 2), *major);
        stringToInt(digits.substr(2, 2), *minor);
        stringToInt(digits.substr(4, 2), *patch);
    }
}
