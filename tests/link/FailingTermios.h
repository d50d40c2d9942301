// Faults injected at the terminal interface of the C library, for the link's
// tests: the test program's own tcsetattr and tcflush stand in front of the C
// library's and fail when armed. Everything else passes through unchanged.
#pragma once

namespace linktest {

// The next setting of the line to 115200 baud fails with error (a port's first
// setting after opening; opening the port itself sets no speed).
void failNextBaudRateSetting(int error);
// Every purge fails with error until disarmed (error 0).
void failPurges(int error);

} // namespace linktest
