// The USB port finder: the COM port numbers of the present serial-port devices
// whose first hardware id holds a given text.
#pragma once

#include <string>

// Returns the number (1 to 256) of the next present serial-port device whose first
// hardware id contains hardwareId, or 0 when no further device matches or the search
// stopped. Successive calls with the same text walk one search; the call after the
// last match returns 0 and the next starts again from the first device; another text
// starts a new search. Process-wide state, not locked: UI thread only.
int findComPort(const std::u16string& hardwareId);
