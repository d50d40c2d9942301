#include "link/Portcomboost.h"

// The instrument's flash area starts at 0x0040C000, stored as the bytes 00 40 C0 00.
const std::map<std::string, FlashArea> supportedDevices = {
    {"VID_03EB&PID_2404", FlashArea{0x00C04000u, 0x00600000u}},
};
