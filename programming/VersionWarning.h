// The warning a run gives before it changes the instrument's major or minor version.
#pragma once

#include <cstdint>
#include <string>

// "Warning : <instrument> -> <file>" with the major change's or the minor change's
// advice, or "" when the two split into the same major and minor numbers (patch
// changes are never warned about). Versions too short or too long to split count
// as 0.0.0. The caller decides whether a warning is due at all.
std::string versionWarningText(int32_t deviceVersion, int32_t fileVersion);
