// What the benchmarks share: a complete test image, the link's exchanges of a whole
// image against the emulator, the median of several rounds, and the download host the
// window's start-up update check asks.
#pragma once

#include "link/Binaryfile.h"
#include "link/Portcomboost.h"
#include "platform/settings/AppSettings.h"
#include "platform/settings/Registry.h"
#include "tests/emulator/InstrumentEmulator.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

// Writes a complete image of random bytes carrying the given version and id.
inline void writeCompleteImage(const std::string& path, uint32_t version, uint32_t id) {
    std::string bytes(completeImageSize, '\0');
    std::mt19937 random(1);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    auto put = [&bytes](std::size_t offset, uint32_t value) {
        for (std::size_t i = 0; i < 4; ++i) {
            bytes[offset + i] = static_cast<char>(value >> (8 * i));
        }
    };
    put(fileVersionOffset, version);
    put(fileIdOffset, id);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Seconds for every page's upper and lower exchange through the link, on a port found
// and opened by detection as the tool does it.
inline double linkExchangeSeconds(const std::vector<FlashPage>& pages, const emulator::Behaviour& behaviour = {}) {
    emulator::InstrumentEmulator instrument(behaviour);
    emulator::FakeDeviceTree tree(instrument.devicePath());
    boost::asio::io_context io;
    boost::asio::serial_port port(io);
    boost::asio::steady_timer timer(io);
    std::string deviceKey;
    if (!detectPidVid(port, deviceKey)) {
        throw std::runtime_error("the emulator was not found");
    }
    const auto start = Clock::now();
    for (const FlashPage& page : pages) {
        if (!writeFlashUpper(port, page.upperPacket(), timer) ||
            !writeFlashLower(port, page.lowerPacket(), timer)) {
            throw std::runtime_error("a packet failed");
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

inline double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Points the download host setting in the current settings store at host.
inline void setDownloadHost(const std::string& host) {
    Registry registry;
    registry.openKey(AppSettings::settingsKey, true);
    registry.writeString(AppSettings::downloadHostValue, host);
}

} // namespace bench
