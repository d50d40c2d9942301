// Runs in its own process: no logger exists before this test.
#include "support/VEXALogger.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

namespace {

TEST(VEXALoggerFirstUseTest, ThreadsRacingToTheFirstCallShareOneLogger) {
    constexpr int threadCount = 8;
    std::latch start(threadCount);
    std::vector<VEXALogger*> seen(threadCount, nullptr);
    std::vector<int> answeredEmpty(threadCount, 0);
    std::vector<std::thread> threads;
    for (int index = 0; index < threadCount; ++index) {
        threads.emplace_back([&, index] {
            start.arrive_and_wait();
            // Half the threads start with an accessor, half with hasMessages.
            if (index % 2 == 0) {
                VEXALogger::info() << "pending, never committed";
            } else {
                answeredEmpty[index] = VEXALogger::hasMessages() ? 0 : 1;
            }
            seen[index] = VEXALogger::instance();
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int index = 0; index < threadCount; ++index) {
        EXPECT_NE(seen[index], nullptr);
        EXPECT_EQ(seen[index], seen[0]);
        if (index % 2 == 1) {
            EXPECT_EQ(answeredEmpty[index], 1);
        }
    }
    EXPECT_EQ(VEXALogger::instance(), seen[0]);
    EXPECT_FALSE(VEXALogger::hasMessages());
}

} // namespace
