#include "tests/link/WallClockShift.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

constexpr int64_t nanosecondsPerSecond = 1000000000;

// Nanoseconds added to the kernel's wall clock, and the reading it stands still at
// (-1: it runs).
std::atomic<int64_t> shiftNanoseconds{0};
std::atomic<int64_t> stoppedAt{-1};

bool isWallClock(clockid_t clock) {
    return clock == CLOCK_REALTIME || clock == CLOCK_REALTIME_COARSE;
}

// The kernel's clock, asked without going through the functions replaced below.
int kernelClock(clockid_t clock, timespec* reading) {
    return static_cast<int>(syscall(SYS_clock_gettime, clock, reading));
}

int64_t kernelWallClock() {
    timespec reading{};
    kernelClock(CLOCK_REALTIME, &reading);
    return int64_t{reading.tv_sec} * nanosecondsPerSecond + reading.tv_nsec;
}

int64_t shiftedWallClock() {
    const int64_t stopped = stoppedAt.load();
    return stopped >= 0 ? stopped : kernelWallClock() + shiftNanoseconds.load();
}

} // namespace

namespace wallclock {

void setBack(std::chrono::seconds shift) {
    shiftNanoseconds -= std::chrono::duration_cast<std::chrono::nanoseconds>(shift).count();
}

void stop() {
    stoppedAt = shiftedWallClock();
}

void restore() {
    stoppedAt = -1;
    shiftNanoseconds = 0;
}

} // namespace wallclock

extern "C" int clock_gettime(clockid_t clock, timespec* reading) noexcept {
    if (!isWallClock(clock)) {
        return kernelClock(clock, reading);
    }
    const int64_t now = shiftedWallClock();
    reading->tv_sec = static_cast<time_t>(now / nanosecondsPerSecond);
    reading->tv_nsec = static_cast<long>(now % nanosecondsPerSecond);
    return 0;
}

extern "C" int gettimeofday(timeval* __restrict reading, void* __restrict) noexcept {
    const int64_t now = shiftedWallClock();
    reading->tv_sec = static_cast<time_t>(now / nanosecondsPerSecond);
    reading->tv_usec = static_cast<suseconds_t>(now % nanosecondsPerSecond / 1000);
    return 0;
}
