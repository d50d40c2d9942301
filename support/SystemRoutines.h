// Small questions about the platform and about numbers: the operating system's
// version name and word size, a module's file version, big-endian byte routines
// and the strict text-to-number rule. No state, no logging; callable from any thread.
#pragma once

#include "platform/system/OsVersionTest.h"

#include <cstdint>
#include <functional>
#include <string>

// The name of the running Windows version ("Windows 10" ... "Windows XP"), or
// the empty text when the system is none of them (always so on Linux).
std::string getWindowsVersionName();

// The same, asking isAtLeast instead of the platform's version test, from the
// newest version down; the first yes names the version.
using OsVersionTest = std::function<bool(const OsVersionQuery&)>;
std::string getWindowsVersionName(const OsVersionTest& isAtLeast);

// Whether the operating system is 64-bit. Never raises.
bool isWindows64Bit();

// The four numbers of a module's file version, each 0 to 65535. A file that is
// missing, unreadable or carries no version resource gives 0, 0, 0, 0.
void getFileVersion(std::string path, int32_t& major, int32_t& minor, int32_t& release, int32_t& build);

// Stores value most significant byte first into destination[0..3] (no alignment needed).
void writeBigEndian32(uint32_t value, unsigned char* destination);

// destination = value with its four bytes reversed (works on the number, not on memory).
void byteSwap32(int32_t* destination, uint32_t value);

// Reads text as a decimal integer as an input string stream does. True only when the
// whole text is the number. value is written whenever a number could be read from the
// start of the text, and left untouched otherwise.
bool stringToInt(const std::string& text, int32_t& value);
