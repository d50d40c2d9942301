// A wall clock that the test can set back or stop. Linking WallClockShift.cpp into a
// test program replaces the process's gettimeofday and clock_gettime: the wall-clock
// readings (CLOCK_REALTIME and its coarse form) follow the shift below, every other
// clock reads the kernel's own.
#pragma once

#include <chrono>

namespace wallclock {

// Moves the wall clock back by the given time, as an administrator setting it would.
void setBack(std::chrono::seconds shift);
// Stops the wall clock at the current reading: every later reading gives it again.
void stop();
// Back to the kernel's own wall clock.
void restore();

} // namespace wallclock
