#include "tests/support/LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

class VEXALoggerTest : public ::testing::Test {
protected:
    void SetUp() override { drainLog(); }
    void TearDown() override { drainLog(); }

    FakeLogClock clock;
};

struct AccessorCase {
    const char* name;
    MTostream (*accessor)();
    LogLevel level;
};

class VEXALoggerLevelTest : public VEXALoggerTest, public ::testing::WithParamInterface<AccessorCase> {};

TEST_P(VEXALoggerLevelTest, StatementStoresOneEntryAtItsLevelWithTheCommitTime) {
    clock.set(4242);
    GetParam().accessor() << "abc" << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].time, 4242);
    EXPECT_EQ(entries[0].level, GetParam().level);
    EXPECT_EQ(entries[0].text, "abc\n");
}

INSTANTIATE_TEST_SUITE_P(Accessors, VEXALoggerLevelTest,
                         ::testing::Values(AccessorCase{"success", &VEXALogger::success, LogLevel::Success},
                                           AccessorCase{"info", &VEXALogger::info, LogLevel::Info},
                                           AccessorCase{"warning", &VEXALogger::warning, LogLevel::Warning},
                                           AccessorCase{"debug", &VEXALogger::debug, LogLevel::Debug},
                                           AccessorCase{"error", &VEXALogger::error, LogLevel::Error}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VEXALoggerTest, TextCollectsAcrossStatementsUntilTheCommit) {
    clock.set(10);
    VEXALogger::warning() << "one ";
    clock.set(20);
    VEXALogger::warning() << "two " << 2;
    EXPECT_FALSE(VEXALogger::hasMessages());
    clock.set(30);
    VEXALogger::warning() << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "one two 2\n");
    EXPECT_EQ(entries[0].time, 30);
}

TEST_F(VEXALoggerTest, EveryFlushCommitsEvenWithNothingPending) {
    VEXALogger::info() << "no line feed" << std::flush;
    VEXALogger::info() << std::flush;
    VEXALogger::info() << std::endl;
    VEXALogger::info().flush();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].text, "no line feed");
    EXPECT_EQ(entries[1].text, "");
    EXPECT_EQ(entries[2].text, "\n");
    EXPECT_EQ(entries[3].text, "");
}

TEST_F(VEXALoggerTest, FormatSettingsEndWithTheirStatement) {
    VEXALogger::debug() << std::hex << std::showbase << std::setw(8) << std::setfill('*')
                        << std::setprecision(2) << 255 << ' ' << 3.14159 << std::endl;
    VEXALogger::debug() << 255 << ' ' << 3.14159 << '|' << std::setw(3) << "" << '|' << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "****0xff 3.1\n");
    EXPECT_EQ(entries[1].text, "255 3.14159|   |\n");
}

// Each step commits one text at a time; the store hands them out by time and,
// among equal times, in commit order, also after the clock was set back.
struct StoreOrderCase {
    const char* name;
    std::vector<std::pair<int64_t, std::string>> commits;
    std::vector<std::string> popped;
};

class VEXALoggerStoreOrderTest : public VEXALoggerTest,
                                 public ::testing::WithParamInterface<StoreOrderCase> {};

TEST_P(VEXALoggerStoreOrderTest, PopHandsEntriesOutInTimeThenCommitOrder) {
    for (const auto& [time, text] : GetParam().commits) {
        clock.set(time);
        VEXALogger::info() << text << std::flush;
    }
    std::vector<std::string> popped;
    std::vector<int64_t> times;
    while (VEXALogger::hasMessages()) {
        LogEntry entry = VEXALogger::instance()->pop();
        popped.push_back(entry.text);
        times.push_back(entry.time);
    }
    EXPECT_EQ(popped, GetParam().popped);
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end()));
    EXPECT_FALSE(VEXALogger::hasMessages());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, VEXALoggerStoreOrderTest,
    ::testing::Values(StoreOrderCase{"Ascending", {{1, "t1"}, {2, "t2"}, {3, "t3"}}, {"t1", "t2", "t3"}},
                      StoreOrderCase{"EqualTimes", {{5, "a"}, {5, "b"}, {5, "c"}}, {"a", "b", "c"}},
                      StoreOrderCase{"ClockSetBack", {{100, "a"}, {300, "c"}, {200, "b"}}, {"a", "b", "c"}},
                      StoreOrderCase{
                          "SetBackBeforeEverything", {{100, "b"}, {200, "c"}, {50, "a"}}, {"a", "b", "c"}},
                      StoreOrderCase{"SetBackOntoAnEqualTime",
                                     {{100, "a1"}, {200, "b1"}, {300, "c"}, {100, "a2"}, {200, "b2"}},
                                     {"a1", "a2", "b1", "b2", "c"}},
                      StoreOrderCase{"NegativeTimes", {{0, "b"}, {-5, "a"}}, {"a", "b"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VEXALoggerTest, SystemClockStampsTheUnixTimeInHundredNanosecondTicks) {
    VEXALogger::instance()->setClock({});
    const int64_t before = VEXALogger::systemTime();
    VEXALogger::info() << "now" << std::endl;
    const int64_t after = VEXALogger::systemTime();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_LE(before, entries[0].time);
    EXPECT_LE(entries[0].time, after);
    // 2020-01-01 00:00:00 UTC in ticks: a wrong epoch or unit lands far from it.
    EXPECT_GT(entries[0].time, 15778368000000000);
    EXPECT_LT(entries[0].time, 15778368000000000 * 2);
}

TEST_F(VEXALoggerTest, SameThreadMayOpenASecondStatementAtALevelItHolds) {
    const auto logInner = [] {
        VEXALogger::info() << "inner ";
        return "tail";
    };
    VEXALogger::info() << "outer " << logInner() << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "outer inner tail\n");
}

TEST_F(VEXALoggerTest, FailedCommitKeepsTheTextPendingAndSpoilsTheRestOfTheStatement) {
    VEXALogger::instance()->setClock([]() -> int64_t { throw std::runtime_error("no clock"); });
    {
        MTostream statement = VEXALogger::error();
        statement << "first" << std::endl << "lost";
        EXPECT_TRUE(statement.bad());
    }
    EXPECT_FALSE(VEXALogger::hasMessages());

    VEXALogger::instance()->setClock([] { return int64_t{77}; });
    VEXALogger::error() << "second" << std::endl;

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "first\nsecond\n");
}

TEST_F(VEXALoggerTest, StandardStreamsWriteAtInfoAndError) {
    VEXALogger::instance(); // the redirection starts with the logger
    std::cout << "out" << std::endl;
    std::clog << "log" << std::flush;
    std::cout << "pending";
    // std::cerr is tied to std::cout and unit-buffered: each output first commits
    // level 1, then its own text at level 4.
    std::cerr << "err";

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].level, LogLevel::Info);
    EXPECT_EQ(entries[0].text, "out\n");
    EXPECT_EQ(entries[1].level, LogLevel::Info);
    EXPECT_EQ(entries[1].text, "log");
    EXPECT_EQ(entries[2].level, LogLevel::Info);
    EXPECT_EQ(entries[2].text, "pending");
    EXPECT_EQ(entries[3].level, LogLevel::Error);
    EXPECT_EQ(entries[3].text, "err");
}

} // namespace
