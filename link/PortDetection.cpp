#include "link/Portcomboost.h"
#include "link/Z850uvi.h"

#include "platform/serial/ExclusivePort.h"
#include "platform/serial/PortNames.h"
#include "platform/serial/PortPresence.h"
#include "platform/serial/SerialPurge.h"
#include "support/VEXALogger.h"

#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

namespace {

constexpr int lookupsPerKey = 10;
constexpr unsigned int instrumentBaudRate = 115200;
constexpr unsigned int instrumentCharacterSize = 8;
const char* const connectPromptText = "Connect or disconnect and reconnect device";

ConnectPrompt& installedPrompt() {
    static ConnectPrompt prompt;
    return prompt;
}

// Supported-instrument keys are ASCII, so widening byte by byte is exact.
std::u16string widen(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// Opens the port for this process alone: a port that another program holds, or has
// open, is refused as an "open" failure, left closed, and left as that program set it.
// The port object only gets the descriptor once it is ours.
void openExclusively(boost::asio::serial_port& port, const std::string& portName) {
    const ExclusivePortOpening opening = openPortExclusively(devicePathForPortName(portName));
    boost::system::error_code error(opening.error, boost::system::system_category());
    if (!error) {
        port.assign(opening.descriptor, error);
        if (error) {
            closeHeldPort(opening.descriptor);
        }
    }
    if (error) {
        throw boost::system::system_error(error, "open");
    }
}

void openAtInstrumentSettings(boost::asio::serial_port& port, const std::string& portName) {
    using boost::asio::serial_port_base;
    openExclusively(port, portName);
    port.set_option(serial_port_base::baud_rate(instrumentBaudRate));
    port.set_option(serial_port_base::character_size(instrumentCharacterSize));
    port.set_option(serial_port_base::parity(serial_port_base::parity::none));
    port.set_option(serial_port_base::stop_bits(serial_port_base::stop_bits::one));
    cleanBuffer(port, PURGE_RXCLEAR | PURGE_TXCLEAR);
}

} // namespace

ConnectPrompt setConnectPrompt(ConnectPrompt prompt) {
    ConnectPrompt previous = std::move(installedPrompt());
    installedPrompt() = std::move(prompt);
    return previous;
}

bool detectPidVid(boost::asio::serial_port& port, std::string& deviceKey) {
    closePortIfDeviceGone(port);
    for (const auto& entry : supportedDevices) {
        const std::string& key = entry.first;
        const std::u16string text = widen(key);
        for (int lookup = 0; lookup < lookupsPerKey; ++lookup) {
            const int portNumber = findComPort(text);
            if (portNumber == 0) {
                continue;
            }
            const std::string portName = "COM" + std::to_string(portNumber);
            try {
                // A port already open, on whichever device, is left as it is.
                if (!port.is_open()) {
                    openAtInstrumentSettings(port, portName);
                }
                deviceKey = key;
                return true;
            } catch (const std::exception& error) {
                VEXALogger::error() << "detectPidVid"
                                    << " : " << error.what() << std::endl;
            }
        }
    }
    return false;
}

bool connectDevice(boost::asio::serial_port& port, std::string& deviceKey) {
    if (detectPidVid(port, deviceKey)) {
        return true;
    }
    if (const ConnectPrompt& prompt = installedPrompt()) {
        bool lookAgain = true;
        try {
            lookAgain = prompt(connectPromptText);
        } catch (const std::exception&) {
            // The box's answer is not used, so a prompt that could not be shown changes
            // nothing.
        }
        if (!lookAgain) {
            return false;
        }
    }
    return detectPidVid(port, deviceKey);
}

void closePort(boost::asio::serial_port& port, boost::system::error_code& error) {
    if (port.is_open()) {
        releasePortExclusively(port.native_handle());
    }
    port.close(error);
}

void closePort(boost::asio::serial_port& port) {
    boost::system::error_code error;
    closePort(port, error);
    if (error) {
        throw boost::system::system_error(error, "close");
    }
}

void closePortIfDeviceGone(boost::asio::serial_port& port) {
    if (port.is_open() && portDeviceGone(port.native_handle())) {
        boost::system::error_code ignored;
        closePort(port, ignored);
    }
}

void cleanBuffer(boost::asio::serial_port& port, uint32_t flags) {
    const int error =
        purgeSerialBuffers(port.native_handle(), (flags & PURGE_RXCLEAR) != 0, (flags & PURGE_TXCLEAR) != 0);
    if (error != 0) {
        VEXALogger::error() << "clean buffer : " << error << " "
                            << boost::system::system_category().message(error) << std::endl;
    }
}
