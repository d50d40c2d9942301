// The firmware key: the text under which the firmware manifest lists the firmware for
// one type of instrument, cut out of the instrument's device id.
#pragma once

#include <string>

// The id printed as a standard stream prints a double by default (six significant
// digits, exponent form from 1e+06 up); when that text has exactly six characters the
// key is its first two, "M" and the next two (123456 gives 12M34), otherwise the key
// is the empty text. Any thread; raises nothing but memory exhaustion.
std::string makeFirmwareKey(double deviceId);
