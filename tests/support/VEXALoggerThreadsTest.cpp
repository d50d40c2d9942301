#include "tests/support/LoggerTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <latch>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr auto waitLimit = 20s;

template <typename Condition> bool waitFor(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + waitLimit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class VEXALoggerThreadsTest : public ::testing::Test {
protected:
    void SetUp() override { drainLog(); }
    void TearDown() override { drainLog(); }
};

TEST_F(VEXALoggerThreadsTest, StatementAtALevelWaitsForTheOpenOneOnAnotherThread) {
    std::atomic<bool> opened = false;
    std::atomic<bool> otherStarted = false;
    std::thread holder([&] {
        MTostream statement = VEXALogger::warning();
        statement << "first ";
        opened = true;
        waitFor([&] { return otherStarted.load(); });
        // Gives the other thread time to write into the buffer if it were not held back.
        std::this_thread::sleep_for(50ms);
        statement << "whole" << std::endl;
    });
    ASSERT_TRUE(waitFor([&] { return opened.load(); }));
    std::thread other([&] {
        otherStarted = true;
        VEXALogger::warning() << "second" << std::endl;
    });
    holder.join();
    other.join();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "first whole\n");
    EXPECT_EQ(entries[1].text, "second\n");
}

TEST_F(VEXALoggerThreadsTest, StatementsAtDifferentLevelsDoNotWaitForEachOther) {
    std::atomic<bool> opened = false;
    std::atomic<bool> release = false;
    std::atomic<bool> infoDone = false;
    std::thread holder([&] {
        MTostream statement = VEXALogger::warning();
        statement << "held";
        opened = true;
        waitFor([&] { return release.load(); });
        statement << std::endl;
    });
    ASSERT_TRUE(waitFor([&] { return opened.load(); }));
    std::thread other([&] {
        VEXALogger::info() << "meanwhile" << std::endl;
        infoDone = true;
    });
    EXPECT_TRUE(waitFor([&] { return infoDone.load(); }));
    release = true;
    holder.join();
    other.join();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].text, "meanwhile\n");
    EXPECT_EQ(entries[1].text, "held\n");
}

TEST_F(VEXALoggerThreadsTest, TextLeftPendingByOneThreadLeadsTheNextCommitOfAnother) {
    std::thread([] { VEXALogger::debug() << "left by one, "; }).join();
    std::thread([] { VEXALogger::debug() << "committed by another" << std::endl; }).join();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "left by one, committed by another\n");
}

TEST_F(VEXALoggerThreadsTest, ExceptionInsideAStatementReleasesTheLevelLock) {
    const auto fail = []() -> const char* { throw std::runtime_error("inside"); };
    EXPECT_THROW(VEXALogger::error() << "written before " << fail() << "never", std::runtime_error);

    std::atomic<bool> done = false;
    std::thread other([&] {
        VEXALogger::error() << "after" << std::endl;
        done = true;
    });
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    other.join();

    const std::vector<LogEntry> entries = drainLog();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].text, "written before after\n");
}

// Writers on every level, several per level, while a reader drains as the main
// window does: every line arrives whole, once, and each writer's lines in order.
TEST_F(VEXALoggerThreadsTest, ConcurrentWritersAndReaderKeepEveryLineWhole) {
    using Accessor = MTostream (*)();
    const std::vector<Accessor> accessors = {&VEXALogger::success, &VEXALogger::info, &VEXALogger::warning,
                                             &VEXALogger::debug, &VEXALogger::error};
    constexpr int writersPerLevel = 3;
    constexpr int linesPerWriter = 300;
    const int writerCount = static_cast<int>(accessors.size()) * writersPerLevel;

    std::latch start(writerCount + 1);
    std::atomic<int> writersDone = 0;
    std::vector<std::thread> writers;
    for (int writer = 0; writer < writerCount; ++writer) {
        writers.emplace_back([&, writer] {
            const Accessor accessor = accessors[writer % accessors.size()];
            start.arrive_and_wait();
            for (int line = 0; line < linesPerWriter; ++line) {
                // Several items per statement, so an interleaving would show.
                accessor() << "w" << writer << ":" << line << ":" << std::string(writer % 7, 'x')
                           << std::endl;
            }
            ++writersDone;
        });
    }
    std::vector<LogEntry> entries;
    start.arrive_and_wait();
    while (writersDone.load() < writerCount || VEXALogger::hasMessages()) {
        while (VEXALogger::hasMessages()) {
            entries.push_back(VEXALogger::instance()->pop());
        }
    }
    for (std::thread& writer : writers) {
        writer.join();
    }

    ASSERT_EQ(entries.size(), static_cast<std::size_t>(writerCount * linesPerWriter));
    std::map<int, int> nextLine;
    for (const LogEntry& entry : entries) {
        int writer = -1;
        int line = -1;
        int tail = -1;
        ASSERT_EQ(std::sscanf(entry.text.c_str(), "w%d:%d:%n", &writer, &line, &tail), 2) << entry.text;
        ASSERT_GE(tail, 0) << entry.text;
        EXPECT_EQ(entry.text.substr(tail), std::string(writer % 7, 'x') + "\n");
        // The accessors are listed in level order.
        EXPECT_EQ(entry.level, static_cast<LogLevel>(writer % accessors.size()));
        EXPECT_EQ(line, nextLine[writer]++) << "writer " << writer;
    }
}

} // namespace
