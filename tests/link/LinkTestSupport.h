// What the link's tests share: the log entries written meanwhile, a port on the
// emulator, and waiting for a condition without fixed sleeps.
#pragma once

#include "support/VEXALogger.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace linktest {

struct Entry {
    LogLevel level;
    std::string text;
    bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Entry& entry) {
    return out << "{" << static_cast<int>(entry.level) << ", \"" << entry.text << "\"}";
}

// Takes every waiting entry out of the logger.
inline std::vector<Entry> takeLog() {
    std::vector<Entry> entries;
    while (VEXALogger::hasMessages()) {
        LogEntry entry = VEXALogger::instance()->pop();
        entries.push_back({entry.level, entry.text});
    }
    return entries;
}

// The debug entry of one byte attempt that waited its 100 ms in vain.
inline std::string byteTimeoutText() {
    const boost::system::error_code aborted = boost::asio::error::operation_aborted;
    return std::to_string(aborted.value()) + " " + aborted.message() + "\n";
}

// The entries without the byte attempts' time-outs, whose number depends on timing.
inline std::vector<Entry> withoutByteTimeouts(const std::vector<Entry>& entries) {
    std::vector<Entry> kept;
    for (const Entry& entry : entries) {
        if (!(entry.level == LogLevel::Debug && entry.text == byteTimeoutText())) {
            kept.push_back(entry);
        }
    }
    return kept;
}

template <typename Condition>
bool eventually(Condition condition, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The window's serial link: one I/O context owning a port and a timer.
struct SerialLink {
    boost::asio::io_context io;
    boost::asio::serial_port port{io};
    boost::asio::steady_timer timer{io};
};

inline double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace linktest
