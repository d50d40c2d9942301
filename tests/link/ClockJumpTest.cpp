// Reply deadlines against a wall clock that is set back, or stops, while a reply is
// awaited: the read still ends at its limit plus one byte attempt, as the steady
// clock counts it.
#include "link/Portcomboost.h"
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/link/LinkTestSupport.h"
#include "tests/link/WallClockShift.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

using emulator::Behaviour;
using emulator::InstrumentEmulator;
using linktest::secondsSince;
using Clock = std::chrono::steady_clock;

// The mode query's limit, and generous room past it for a loaded machine.
constexpr double queryLimit = 2.0;
constexpr double lateness = 1.0;
// How long the test lets the query run before it calls the read stuck.
constexpr std::chrono::seconds stuckAfter{10};

struct ClockChange {
    const char* name;
    std::function<void()> apply;
};

class WallClockChange : public testing::TestWithParam<ClockChange> {
protected:
    void TearDown() override {
        wallclock::restore();
        linktest::takeLog();
    }
};

TEST_P(WallClockChange, LeavesTheReplyLimitAsItIs) {
    Behaviour silent;
    silent.answerModeQuery = false;
    InstrumentEmulator instrument(silent);
    linktest::SerialLink link;
    link.port.open(instrument.devicePath());

    std::atomic<bool> done{false};
    bool answered = true;
    double took = 0;
    std::thread query([&] {
        const auto start = Clock::now();
        answered = queryDeviceMode(link.port, link.timer);
        took = secondsSince(start);
        done = true;
    });
    // The request is out: the query waits in its first byte attempt.
    const bool asked = linktest::eventually([&] { return instrument.modeQueries() == 1; });
    GetParam().apply();
    const bool ended = linktest::eventually([&] { return done.load(); }, stuckAfter);
    // A read held by the wall clock ends once the clock is right again.
    wallclock::restore();
    query.join();

    ASSERT_TRUE(asked);
    EXPECT_TRUE(ended) << "the query was still waiting long after its limit";
    EXPECT_FALSE(answered);
    EXPECT_GE(took, queryLimit);
    EXPECT_LT(took, queryLimit + lateness);
}

INSTANTIATE_TEST_SUITE_P(
    Clocks, WallClockChange,
    testing::Values(ClockChange{"SetBackHalfAMinute", [] { wallclock::setBack(std::chrono::seconds(30)); }},
                    ClockChange{"Stopped", [] { wallclock::stop(); }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
