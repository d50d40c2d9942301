#include "platform/OsVersionTest.h"

bool isOsVersionAtLeast(const OsVersionQuery&) {
    return false;
}
