// Major, minor and patch of a 5- or 6-digit version number.
#pragma once

#include <cstdint>

// A 5-digit text d1..d5 gives d1, d2d3, d4d5; a 6-digit one d1d2, d3d4, d5d6. Any other
// length leaves the three outputs as they were.
void splitVersion(int32_t version, int32_t* major, int32_t* minor, int32_t* patch);
