// The running kernel's machine type.
#pragma once

#include <string>

// The machine name the kernel reports (uname), such as "x86_64"; "" when unknown.
std::string kernelMachineType();

// Whether a machine name is that of a 64-bit architecture.
bool isSixtyFourBitMachine(const std::string& machine);
