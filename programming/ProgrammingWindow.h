// What a programming run needs of the main window: the serial link, the reporting
// fields it publishes through, the "-e" flag, and three calls that run on the UI
// thread while the run waits. The main window derives from this; tests use a fake.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <string>

class ProgrammingWindow {
public:
    ProgrammingWindow() : serialPort(ioService), readTimer(ioService) {}
    // Closes the port if it is still open, giving its hold up: a pseudo-terminal would
    // otherwise stay in the exclusive mode and refuse the next start of the tool.
    virtual ~ProgrammingWindow();
    ProgrammingWindow(const ProgrammingWindow&) = delete;
    ProgrammingWindow& operator=(const ProgrammingWindow&) = delete;

    // Each runs on the UI thread; the calling worker waits until it has returned.
    virtual void clearLogView() = 0;   // removes all text of the log view
    virtual void flushLogView() = 0;   // runs the log timer's handler once
    // Shows text in a "Warning" box with OK and Cancel; returns 1 for OK, 2 for Cancel
    // (closing the box counts as Cancel).
    virtual int askWarning(const std::string& text) = 0;

    // The serial link; one user at a time.
    boost::asio::io_context ioService;
    boost::asio::serial_port serialPort;
    boost::asio::steady_timer readTimer;

    // Reporting fields, written by the worker and read by the UI thread.
    std::atomic<int32_t> pagesWritten{0};
    std::atomic<int32_t> pagesTotal{0};
    std::atomic<bool> erasing{false};
    std::atomic<bool> beepPending{false};
    std::atomic<uint32_t> beepType{0xFFFFFFFF};

    // Set once at start-up, before any run.
    bool skipVersionWarnings = false;
};
