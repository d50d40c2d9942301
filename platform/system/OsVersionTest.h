// The platform's version test: is the running operating system at least a given
// Windows version and service pack? The three numbers compare in order of
// significance, as the Windows version test does.
#pragma once

#include <cstdint>

struct OsVersionQuery {
    uint32_t majorVersion = 0;
    uint32_t minorVersion = 0;
    uint16_t servicePackMajor = 0;
};

// On Linux no Windows version is running, so the answer is always false.
bool isOsVersionAtLeast(const OsVersionQuery& query);
