#include "tests/programming/WorkerFixture.h"

#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "programming/ProgrammingWorker.h"

#include <array>
#include <atomic>
#include <boost/asio/buffer.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// A whole image against an instrument answering at once takes seconds; silent
// replies add their limits. Far beyond both, the run is taken as hung.
constexpr auto runLimit = std::chrono::seconds(300);
constexpr auto handledLimit = std::chrono::seconds(10);

void putLittleEndian(std::string& bytes, std::size_t offset, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
    }
}

const char* kindName(RunEvent::Kind kind) {
    switch (kind) {
    case RunEvent::Kind::Log:
        return "log";
    case RunEvent::Kind::Clear:
        return "clear";
    case RunEvent::Kind::Flush:
        return "flush";
    case RunEvent::Kind::Ask:
        return "ask";
    }
    return "?";
}

} // namespace

RunEvent logLine(LogLevel level, const std::string& text) {
    return {RunEvent::Kind::Log, level, text};
}

RunEvent windowCall(RunEvent::Kind kind, const std::string& text) {
    return {kind, LogLevel::Info, text};
}

std::ostream& operator<<(std::ostream& out, const RunEvent& event) {
    out << kindName(event.kind);
    if (event.kind == RunEvent::Kind::Log) {
        out << '[' << static_cast<int>(event.level) << ']';
    }
    return out << " \"" << event.text << '"';
}

void FakeWindow::clearLogView() {
    drainLog();
    events.push_back(windowCall(RunEvent::Kind::Clear));
    if (onClear) {
        onClear();
    }
}

void FakeWindow::flushLogView() {
    drainLog();
    events.push_back(windowCall(RunEvent::Kind::Flush));
    ++flushes;
    if (onFlush) {
        onFlush(flushes);
    }
}

int FakeWindow::askWarning(const std::string& text) {
    drainLog();
    events.push_back(windowCall(RunEvent::Kind::Ask, text));
    if (beforeAnswer) {
        beforeAnswer();
    }
    if (answers.empty()) {
        return 1;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

void FakeWindow::drainLog() {
    VEXALogger* logger = VEXALogger::instance();
    while (VEXALogger::hasMessages()) {
        LogEntry entry = logger->pop();
        if (entry.level == LogLevel::Debug) {
            continue;
        }
        if (!entry.text.empty() && entry.text.back() == '\n') {
            entry.text.pop_back();
        }
        events.push_back(logLine(entry.level, entry.text));
    }
}

std::string makeImage(int32_t size, std::optional<int32_t> version, std::optional<int32_t> id) {
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<char>((i * 7 + i / pageSize) & 0xFF);
    }
    if (version) {
        putLittleEndian(bytes, fileVersionOffset, *version);
    }
    if (id) {
        putLittleEndian(bytes, fileIdOffset, *id);
    }
    return bytes;
}

void WorkerTest::SetUp() {
    std::string pattern = (std::filesystem::temp_directory_path() / "worker-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    firmwarePath = (folder / "firmware.bin").string();
    window.beepType = beepTypeBeforeRun;
    // Lines left by an earlier test belong to it.
    window.drainLog();
    window.events.clear();
}

void WorkerTest::TearDown() {
    boost::system::error_code ignored;
    window.serialPort.close(ignored);
    deviceTree.reset();
    instrument.reset();
    std::filesystem::remove_all(folder);
}

void WorkerTest::connect(const emulator::Behaviour& behaviour) {
    instrument = std::make_unique<emulator::InstrumentEmulator>(behaviour);
    deviceTree = std::make_unique<emulator::FakeDeviceTree>(instrument->devicePath());
    ASSERT_TRUE(detectPidVid(window.serialPort, deviceKey));
    ASSERT_EQ(deviceKey, "VID_03EB&PID_2404");
    window.drainLog();
    window.events.clear();
}

void WorkerTest::writeFirmware(const std::string& bytes) const {
    std::ofstream out(firmwarePath, std::ios::binary | std::ios::trunc);
    out << bytes;
}

void WorkerTest::runWorker() {
    std::atomic<bool> ended{false};
    std::thread worker([this, &ended] {
        programmingThread(&window, firmwarePath, deviceKey);
        ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + runLimit;
    while (!ended && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!ended) {
        // The worker still uses this test's window: nothing can be torn down safely.
        std::fprintf(stderr, "The programming run did not end within %lld s\n",
                     static_cast<long long>(runLimit.count()));
        std::abort();
    }
    worker.join();
    window.drainLog();
}

void WorkerTest::awaitRequestsHandled() {
    if (instrument->vanished()) {
        return;
    }
    const int queriesBefore = instrument->modeQueries();
    const std::array<unsigned char, 2> modeQuery{0xFF, 0xB2};
    if (window.serialPort.is_open()) {
        boost::asio::write(window.serialPort, boost::asio::buffer(modeQuery));
    } else {
        // Opened as it stands: a purge, as the tool's own connection makes, would drop
        // what the run sent last.
        const int terminal = ::open(instrument->devicePath().c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << "cannot open " << instrument->devicePath();
        const ssize_t written = ::write(terminal, modeQuery.data(), modeQuery.size());
        ::close(terminal);
        ASSERT_EQ(written, static_cast<ssize_t>(modeQuery.size()));
    }
    const auto deadline = std::chrono::steady_clock::now() + handledLimit;
    while (instrument->modeQueries() == queriesBefore && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GT(instrument->modeQueries(), queriesBefore)
        << "the instrument did not take the request sent after the run";
}

std::vector<RunEvent> WorkerTest::logLines() const {
    std::vector<RunEvent> lines;
    for (const RunEvent& event : window.events) {
        if (event.kind == RunEvent::Kind::Log) {
            lines.push_back(event);
        }
    }
    return lines;
}

void WorkerTest::expectInOrder(const std::vector<RunEvent>& expected) const {
    std::size_t found = 0;
    for (const RunEvent& event : window.events) {
        if (found < expected.size() && event == expected[found]) {
            ++found;
        }
    }
    if (found < expected.size()) {
        std::string all;
        for (const RunEvent& event : window.events) {
            all += "\n  " + ::testing::PrintToString(event);
        }
        ADD_FAILURE() << "missing in order: " << ::testing::PrintToString(expected[found])
                      << "\nrun events:" << all;
    }
}
