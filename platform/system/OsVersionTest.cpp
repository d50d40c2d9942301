/*
 * Answers false for every query, whatever numbers it holds.
 */
#include "platform/system/OsVersionTest.h"

bool isOsVersionAtLeast(const OsVersionQuery&) {
    return false;
}
