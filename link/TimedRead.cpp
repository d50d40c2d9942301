#include "link/Portcomboost.h"

#include "platform/serial/PortPresence.h"
#include "support/VEXALogger.h"

#include <boost/asio/read.hpp>
#include <boost/system/system_error.hpp>

#include <cerrno>
#include <chrono>
#include <memory>
#include <optional>

namespace {

constexpr std::chrono::microseconds byteTimeoutLength{100000};

// One byte attempt's outcome, shared with its two handlers so that a handler still
// pending when an error leaves the attempt writes into slots that still exist.
struct AttemptOutcome {
    std::optional<boost::system::error_code> timerResult;
    std::optional<boost::system::error_code> readResult;
    int32_t bytesRead = 0;
};

// An unplugged USB serial device reports end-of-file on every read at once (and
// EIO or similar on some drivers). Retrying would spin for the reply's whole limit.
bool meansDeviceGone(const boost::system::error_code& error) {
    if (error == boost::asio::error::eof) {
        return true;
    }
    if (error.category() != boost::system::system_category()) {
        return false;
    }
    return errorMeansDeviceGone(error.value());
}

} // namespace

uint32_t readWithTimeout(boost::asio::serial_port& port, boost::asio::steady_timer& timer, double seconds,
                         unsigned char* buffer, uint32_t count) {
    const boost::asio::steady_timer::duration byteTimeout = byteTimeoutLength;
    const auto start = std::chrono::steady_clock::now();
    auto elapsedSeconds = [start] {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) /
               1000;
    };
    // Written so that a limit that is not a number reads nothing.
    if (!(seconds > elapsedSeconds())) {
        return 0;
    }
    uint32_t total = 0;
    for (uint32_t position = 0; position < count;) {
        if (elapsedSeconds() > seconds) {
            break;
        }
        const int32_t read =
            readByteWithTimeout(port, boost::asio::buffer(buffer + position, 1), byteTimeout, timer);
        if (read > 0) {
            total += static_cast<uint32_t>(read);
            ++position;
        }
    }
    return total;
}

int32_t readByteWithTimeout(boost::asio::serial_port& port, const boost::asio::mutable_buffer& buffer,
                            const boost::asio::steady_timer::duration& timeout,
                            boost::asio::steady_timer& timer) {
    auto& io = static_cast<boost::asio::io_context&>(port.get_executor().context());
    const auto outcome = std::make_shared<AttemptOutcome>();

    timer.cancel();
    timer.expires_after(timeout);
    timer.async_wait([outcome](const boost::system::error_code& error) { outcome->timerResult = error; });
    boost::asio::async_read(port, buffer,
                            [outcome](const boost::system::error_code& error, std::size_t transferred) {
                                outcome->readResult = error;
                                outcome->bytesRead = static_cast<int32_t>(transferred);
                            });

    io.restart();
    // Runs until both handlers have run; whichever finishes first cancels the other.
    while (io.run_one() > 0) {
        if (outcome->readResult) {
            timer.cancel();
        } else if (outcome->timerResult) {
            port.cancel();
        }
    }

    // Both handlers have run, unless someone stopped the I/O context under us.
    const boost::system::error_code readError =
        outcome->readResult.value_or(boost::asio::error::operation_aborted);
    if (readError) {
        if (meansDeviceGone(readError)) {
            throw boost::system::system_error(readError, "read");
        }
        VEXALogger::debug() << readError.value() << " " << readError.message() << std::endl;
        return 0;
    }
    return outcome->bytesRead;
}
