/*
 * Reads the kernel's machine name and checks it against a fixed list of 64-bit names, matched
 * exactly and case-sensitively. Any other name, including the empty one, counts as not 64-bit.
 */
#include "platform/system/MachineType.h"

#include <array>
#include <sys/utsname.h>

std::string kernelMachineType() {
    utsname name{};
    if (uname(&name) != 0) {
        return {};
    }
    return name.machine;
}

bool isSixtyFourBitMachine(const std::string& machine) {
    static constexpr std::array<const char*, 8> sixtyFourBit = {
        "x86_64", "aarch64", "aarch64_be", "ppc64", "ppc64le", "s390x", "riscv64", "loongarch64"};
    for (const char* name : sixtyFourBit) {
        if (machine == name) {
            return true;
        }
    }
    return false;
}
