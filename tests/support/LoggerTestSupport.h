// Helpers for tests of the process-wide logger: a settable clock and the drain
// the main window does, so each test starts from an empty store.
#pragma once

#include "support/VEXALogger.h"

#include <atomic>
#include <cstdint>
#include <vector>

inline std::vector<LogEntry> drainLog() {
    std::vector<LogEntry> entries;
    while (VEXALogger::hasMessages()) {
        entries.push_back(VEXALogger::instance()->pop());
    }
    return entries;
}

// Stamps commits with a time the test sets; restores the system clock when it ends.
class FakeLogClock {
public:
    explicit FakeLogClock(int64_t start = 1000) : now(start) {
        VEXALogger::instance()->setClock([this] { return now.load(); });
    }
    ~FakeLogClock() { VEXALogger::instance()->setClock({}); }
    FakeLogClock(const FakeLogClock&) = delete;
    FakeLogClock& operator=(const FakeLogClock&) = delete;

    void set(int64_t time) { now = time; }

private:
    std::atomic<int64_t> now;
};
