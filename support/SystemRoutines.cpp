#include "support/SystemRoutines.h"

#include "platform/system/MachineType.h"
#include "platform/version/VersionResource.h"

#include <array>
#include <optional>
#include <sstream>

namespace {

struct NamedWindowsVersion {
    OsVersionQuery query;
    const char* name;
};

constexpr std::array<NamedWindowsVersion, 12> windowsVersions = {{
    {{10, 0, 0}, "Windows 10"},
    {{6, 3, 0}, "Windows 8.1"},
    {{6, 2, 0}, "Windows 8"},
    {{6, 1, 1}, "Windows 7 SP1"},
    {{6, 1, 0}, "Windows 7"},
    {{6, 0, 2}, "Windows Vista SP2"},
    {{6, 0, 1}, "Windows Vista SP1"},
    {{6, 0, 0}, "Windows Vista"},
    {{5, 1, 3}, "Windows XP SP3"},
    {{5, 1, 2}, "Windows XP SP2"},
    {{5, 1, 1}, "Windows XP SP1"},
    {{5, 1, 0}, "Windows XP"},
}};

} // namespace

std::string getWindowsVersionName() {
    return getWindowsVersionName(isOsVersionAtLeast);
}

std::string getWindowsVersionName(const OsVersionTest& isAtLeast) {
    for (const NamedWindowsVersion& version : windowsVersions) {
        if (isAtLeast(version.query)) {
            return version.name;
        }
    }
    return "";
}

bool isWindows64Bit() {
    return isSixtyFourBitMachine(kernelMachineType());
}

void getFileVersion(std::string path, int32_t& major, int32_t& minor, int32_t& release, int32_t& build) {
    const std::optional<VersionResource> resource = readVersionResource(path);
    const FileVersion version = resource ? resource->fileVersion : FileVersion{};
    major = version.major;
    minor = version.minor;
    release = version.release;
    build = version.build;
}

void writeBigEndian32(uint32_t value, unsigned char* destination) {
    destination[0] = static_cast<unsigned char>(value >> 24);
    destination[1] = static_cast<unsigned char>(value >> 16);
    destination[2] = static_cast<unsigned char>(value >> 8);
    destination[3] = static_cast<unsigned char>(value);
}

void byteSwap32(int32_t* destination, uint32_t value) {
    const uint32_t swapped =
        (value >> 24) | ((value >> 8) & 0x0000FF00) | ((value << 8) & 0x00FF0000) | (value << 24);
    *destination = static_cast<int32_t>(swapped);
}

bool stringToInt(const std::string& text, int32_t& value) {
    std::istringstream stream(text);
    // The stream stores a clamped or zero number on a failed extraction; the
    // caller's value must stay untouched then.
    int read = 0;
    stream >> read;
    if (stream.fail()) {
        return false;
    }
    value = read;
    return stream.eof();
}
