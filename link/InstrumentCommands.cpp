#include "link/Binaryfile.h"
#include "link/Portcomboost.h"

#include "support/VEXALogger.h"

#include <boost/asio/write.hpp>

#include <array>
#include <exception>

namespace {

// Reply limits, in seconds.
constexpr double modeQueryLimit = 2.0;
constexpr double eraseLimit = 10.0;
constexpr double packetLimit = 0.25;
constexpr double valueLimit = 2.0;

constexpr unsigned char requestStart = 0xFF;
constexpr unsigned char statusDone = 0x00;
constexpr unsigned char statusFailed = 0xFF;
constexpr uint32_t statusReplySize = 3;
constexpr uint32_t valueReplySize = 4;

// One command whose reply is FF, its code and a status byte.
struct StatusCommand {
    const char* name;
    unsigned char code;
    double limit;
    bool trace;
    const char* noResponse;
    const char* expectation; // follows the received bytes in a wrong-reply line
    const char* failedText;  // nullptr: an FF status is a wrong reply
    const char* doneText;    // logged at Success level, or nullptr
};

const StatusCommand modeQueryCommand{
    .name = "queryDeviceMode",
    .code = 0xB2,
    .limit = modeQueryLimit,
    .trace = true,
    .noResponse = "query device mode no response",
    .expectation = " != 0xFF 0xB2 0x00 (query device mode)",
    .failedText = nullptr,
    .doneText = nullptr,
};
const StatusCommand eraseCommand{
    .name = "eraseFlash",
    .code = 0xB4,
    .limit = eraseLimit,
    .trace = true,
    .noResponse = "erase flash no response",
    .expectation = " != 0xFF 0xB4 0x00 or 0xFF (erase flash)",
    .failedText = "Erase flash failed",
    .doneText = "Erase completed",
};
const StatusCommand upperPacketCommand{
    .name = "writeFlashUpper",
    .code = 0xB5,
    .limit = packetLimit,
    .trace = false,
    .noResponse = "response flash upper",
    .expectation = " != 0xFF 0xB5 0x00 (write flash upper)",
    .failedText = nullptr,
    .doneText = nullptr,
};
const StatusCommand lowerPacketCommand{
    .name = "writeFlashLower",
    .code = 0xB6,
    .limit = packetLimit,
    .trace = false,
    .noResponse = "response flash lower",
    .expectation = " != 0xFF 0xB6 0x00 (write flash lower)",
    .failedText = "Write flash lower failed",
    .doneText = nullptr,
};

bool portClosed(boost::asio::serial_port& port) {
    return port.native_handle() == -1;
}

void purgeBeforeRequest(boost::asio::serial_port& port) {
    cleanBuffer(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

// The end of every command whose own I/O raised: log, and close the port even when
// the close itself fails (the port counts as closed afterwards in any case).
void failCommand(boost::asio::serial_port& port, const char* name, const std::exception& error) {
    VEXALogger::error() << name << " : " << error.what() << std::endl;
    boost::system::error_code ignored;
    closePort(port, ignored);
}

bool runStatusCommand(boost::asio::serial_port& port, boost::asio::steady_timer& timer,
                      const StatusCommand& command, const unsigned char* request, std::size_t requestSize) {
    if (portClosed(port)) {
        return false;
    }
    try {
        purgeBeforeRequest(port);
        if (command.trace) {
            VEXALogger::debug() << command.name << " ask" << std::endl;
        }
        boost::asio::write(port, boost::asio::buffer(request, requestSize));
        std::array<unsigned char, statusReplySize> reply{};
        if (readWithTimeout(port, timer, command.limit, reply.data(), statusReplySize) < statusReplySize) {
            VEXALogger::error() << command.noResponse << std::endl;
            return false;
        }
        const bool ours = reply[0] == requestStart && reply[1] == command.code;
        if (ours && reply[2] == statusDone) {
            if (command.doneText) {
                VEXALogger::success() << command.doneText << std::endl;
            }
            return true;
        }
        if (ours && reply[2] == statusFailed && command.failedText) {
            VEXALogger::error() << command.failedText << std::endl;
            return false;
        }
        VEXALogger::error() << std::hex << int{reply[0]} << " " << int{reply[1]} << " " << int{reply[2]}
                            << command.expectation << std::endl;
        return false;
    } catch (const std::exception& error) {
        failCommand(port, command.name, error);
        return false;
    }
}

bool runShortStatusCommand(boost::asio::serial_port& port, boost::asio::steady_timer& timer,
                           const StatusCommand& command) {
    const unsigned char request[] = {requestStart, command.code};
    return runStatusCommand(port, timer, command, request, sizeof request);
}

// version and id: four bytes, least significant first, or -1.
int32_t runValueCommand(boost::asio::serial_port& port, boost::asio::steady_timer& timer, const char* name,
                        unsigned char code, MTostream (*noAnswerLevel)(), const char* noAnswer) {
    if (portClosed(port)) {
        return -1;
    }
    try {
        purgeBeforeRequest(port);
        VEXALogger::debug() << name << " ask" << std::endl;
        const unsigned char request[] = {requestStart, code};
        boost::asio::write(port, boost::asio::buffer(request));
        std::array<unsigned char, valueReplySize> reply{};
        if (readWithTimeout(port, timer, valueLimit, reply.data(), valueReplySize) < valueReplySize) {
            noAnswerLevel() << noAnswer << std::endl;
            return -1;
        }
        const uint32_t value = uint32_t{reply[0]} | uint32_t{reply[1]} << 8 | uint32_t{reply[2]} << 16 |
                               uint32_t{reply[3]} << 24;
        return static_cast<int32_t>(value);
    } catch (const std::exception& error) {
        failCommand(port, name, error);
        return -1;
    }
}

} // namespace

bool queryDeviceMode(boost::asio::serial_port& port, boost::asio::steady_timer& timer) {
    return runShortStatusCommand(port, timer, modeQueryCommand);
}

bool eraseFlash(boost::asio::serial_port& port, boost::asio::steady_timer& timer) {
    return runShortStatusCommand(port, timer, eraseCommand);
}

bool writeFlashUpper(boost::asio::serial_port& port, const unsigned char* packet,
                     boost::asio::steady_timer& timer) {
    return runStatusCommand(port, timer, upperPacketCommand, packet, packetSize);
}

bool writeFlashLower(boost::asio::serial_port& port, const unsigned char* packet,
                     boost::asio::steady_timer& timer) {
    return runStatusCommand(port, timer, lowerPacketCommand, packet, packetSize);
}

int32_t askDeviceVersion(boost::asio::serial_port& port, boost::asio::steady_timer& timer) {
    return runValueCommand(port, timer, "askDeviceVersion", 0xB7, &VEXALogger::debug, "no version");
}

int32_t askIdDevice(boost::asio::serial_port& port, boost::asio::steady_timer& timer) {
    return runValueCommand(port, timer, "askIdDevice", 0xB8, &VEXALogger::warning,
                           "ask id device no response");
}

void resetDevice(boost::asio::serial_port& port) {
    if (portClosed(port)) {
        return;
    }
    try {
        purgeBeforeRequest(port);
        const unsigned char request[] = {requestStart, 0xB1};
        boost::asio::write(port, boost::asio::buffer(request));
        closePort(port);
    } catch (const std::exception& error) {
        failCommand(port, "resetDevice", error);
    }
}
