// The instrument link over its USB virtual serial port: the supported-instrument
// table, port detection and connection, timed reads and the instrument's commands.
//
// The port, the timer and their I/O context belong to the caller (the main window)
// and are borrowed for the length of one call. The timer runs on the steady clock, so
// setting the system's clock never stretches or cuts a reply's deadline. Every command
// returns its failure value at once on a closed port, and closes the port when its own
// I/O raises.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/serial_port.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

// One supported instrument's flash area. start holds the address with its bytes in
// big-endian order (byteSwap32 of it gives the address); end is the exclusive end.
struct FlashArea {
    uint32_t start;
    uint32_t end;
};

// Hardware-id text -> flash area; filled before main() runs, read-only afterwards.
extern const std::map<std::string, FlashArea> supportedDevices;

// PurgeComm flags as the commands pass them to cleanBuffer.
constexpr uint32_t PURGE_TXCLEAR = 0x0004;
constexpr uint32_t PURGE_RXCLEAR = 0x0008;

// The prompt that connectDevice shows between its two passes ("Connect or disconnect
// and reconnect device" in an information box with one Cancel button). The window
// installs it; until then no prompt is shown. The prompt returns whether to make the
// second pass: false when what asked for the connection stops there (the tool is
// ending), and connectDevice then fails without looking again. Returns the previous
// hook.
using ConnectPrompt = std::function<bool(const std::string& text)>;
ConnectPrompt setConnectPrompt(ConnectPrompt prompt);

bool detectPidVid(boost::asio::serial_port& port, std::string& deviceKey);
bool connectDevice(boost::asio::serial_port& port, std::string& deviceKey);
void cleanBuffer(boost::asio::serial_port& port, uint32_t flags);
// Give up the port's exclusive hold and close it; every close of an open port goes
// through one of them. As Boost's own close: the first raises the "close" error when
// the close fails, the second reports it in error. The port counts as closed
// afterwards in either case.
void closePort(boost::asio::serial_port& port);
void closePort(boost::asio::serial_port& port, boost::system::error_code& error);
// An open port whose instrument was unplugged (perhaps while no one was told) counts
// as closed: it is closed here, silently, so that the instrument is looked for and
// opened again. A working port, or a closed one, is left as it is.
void closePortIfDeviceGone(boost::asio::serial_port& port);

uint32_t readWithTimeout(boost::asio::serial_port& port, boost::asio::steady_timer& timer, double seconds,
                         unsigned char* buffer, uint32_t count);
int32_t readByteWithTimeout(boost::asio::serial_port& port, const boost::asio::mutable_buffer& buffer,
                            const boost::asio::steady_timer::duration& timeout, boost::asio::steady_timer& timer);

bool queryDeviceMode(boost::asio::serial_port& port, boost::asio::steady_timer& timer);
bool eraseFlash(boost::asio::serial_port& port, boost::asio::steady_timer& timer);
bool writeFlashUpper(boost::asio::serial_port& port, const unsigned char* packet, boost::asio::steady_timer& timer);
bool writeFlashLower(boost::asio::serial_port& port, const unsigned char* packet, boost::asio::steady_timer& timer);
int32_t askDeviceVersion(boost::asio::serial_port& port, boost::asio::steady_timer& timer);
int32_t askIdDevice(boost::asio::serial_port& port, boost::asio::steady_timer& timer);
void resetDevice(boost::asio::serial_port& port);
