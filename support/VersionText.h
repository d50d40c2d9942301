// The dotted text of a firmware version number.
#pragma once

#include <cstdint>
#include <string>

// A 5-character decimal text gives A.BC.DE, a 6-character one AB.CD.EF (a minus sign
// counts as a character); any other length gives "". Never fails; any thread.
std::string versionToText(int32_t version);
