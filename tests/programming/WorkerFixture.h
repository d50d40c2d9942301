// What the programming worker's tests share: a window that records the worker's
// three calls among the log lines they follow, firmware images, and an emulated
// instrument found through a fake device tree, as real hardware would be.
#pragma once

#include "programming/ProgrammingWindow.h"
#include "support/VEXALogger.h"
#include "tests/emulator/InstrumentEmulator.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// One thing the run did, in order: a log line (Debug lines are left out, as the log
// view leaves them out) or one of the window calls.
struct RunEvent {
    enum class Kind { Log, Clear, Flush, Ask };
    Kind kind;
    LogLevel level = LogLevel::Info; // Log only
    std::string text;                // the line without its line feed, or the question

    bool operator==(const RunEvent& other) const {
        return kind == other.kind && level == other.level && text == other.text;
    }
};

RunEvent logLine(LogLevel level, const std::string& text);
RunEvent windowCall(RunEvent::Kind kind, const std::string& text = "");
std::ostream& operator<<(std::ostream& out, const RunEvent& event);

class FakeWindow : public ProgrammingWindow {
public:
    // Called after the log view is cleared, on the worker's thread.
    std::function<void()> onClear;
    // Called after each flush with its 1-based number, on the worker's thread.
    std::function<void(int flushNumber)> onFlush;
    // Answers of askWarning in turn; OK once they run out.
    std::deque<int> answers;
    // Called as askWarning is, before it answers; may throw as a failing UI would.
    std::function<void()> beforeAnswer;
    std::vector<RunEvent> events;

    void clearLogView() override;
    void flushLogView() override;
    int askWarning(const std::string& text) override;
    // Moves the waiting log lines into events.
    void drainLog();

private:
    int flushes = 0;
};

// A firmware image: bytes that differ from page to page, with the version and the id
// where a complete image holds them (written only when given).
std::string makeImage(int32_t size, std::optional<int32_t> version = std::nullopt,
                      std::optional<int32_t> id = std::nullopt);

class WorkerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the emulator with behaviour and connects the window's port to it.
    void connect(const emulator::Behaviour& behaviour);
    void writeFirmware(const std::string& bytes) const;
    // Runs programmingThread on a thread of its own until it returns (aborting the
    // test program if it has not within a generous limit), then drains the log.
    void runWorker();
    // A request that has no reply, such as the reset, may be counted by the instrument
    // a moment after the run has returned. The instrument handles requests in the order
    // they came, so once it has counted a mode query sent after the run, its counters
    // hold everything the run sent (within a generous limit). Returns at once when the
    // instrument has vanished: it takes no more requests.
    void awaitRequestsHandled();

    // The log lines of the run, in order.
    std::vector<RunEvent> logLines() const;
    // Fails unless expected occur in the run's events in this order (others may lie between).
    void expectInOrder(const std::vector<RunEvent>& expected) const;

    std::filesystem::path folder;
    std::string firmwarePath;
    std::string deviceKey;
    std::unique_ptr<emulator::InstrumentEmulator> instrument;
    std::unique_ptr<emulator::FakeDeviceTree> deviceTree;
    FakeWindow window;
};

// The beep fields before a run, so that an end without a beep shows.
constexpr uint32_t beepTypeBeforeRun = 0x42;
