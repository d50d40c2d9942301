// razurar-emulator: plays the instrument on a pseudo-terminal behind a fake device
// tree, so that the tool can be tried without hardware. It prints the two settings
// that point the tool at it and runs until interrupted.
//
//   razurar-emulator [--version N|none] [--id N|none] [--erase-delay-ms N]
//                    [--erase-fails] [--fail-every N] [--byte-delay-ms N]
//                    [--print-env-file PATH] [--pluggable]
//   razurar-emulator --write-test-image PATH [--version N] [--id N]
//
// --pluggable: the instrument's USB device sits in a umockdev test bed, unplugged at
// first; SIGUSR1 plugs it in, SIGUSR2 pulls it out. The settings printed then also
// name the test bed (UMOCKDEV_DIR); run the tool under umockdev-wrapper to see them.
#include "tests/emulator/InstrumentEmulator.h"
#include "tests/emulator/PluggableInstrument.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace {

constexpr int32_t defaultDeviceVersion = 10100; // 1.01.00
constexpr int32_t defaultImageVersion = 10101;  // 1.01.01: a patch, no warning
constexpr int32_t defaultId = 1000;
constexpr size_t imageSize = 2048000;
constexpr size_t imageVersionOffset = 0x1F3F00;
constexpr size_t imageIdOffset = 0x1F3F04;

struct Options {
    emulator::Behaviour behaviour;
    std::string envFile;
    std::string testImage;
    bool pluggable = false;
};

int32_t parseNumber(const std::string& text) {
    size_t used = 0;
    const long value = std::stol(text, &used);
    if (used != text.size()) {
        throw std::invalid_argument(text);
    }
    return static_cast<int32_t>(value);
}

std::optional<int32_t> parseOptionalNumber(const std::string& text) {
    if (text == "none") {
        return std::nullopt;
    }
    return parseNumber(text);
}

Options parseOptions(int argc, char** argv) {
    Options options;
    options.behaviour.version = defaultDeviceVersion;
    options.behaviour.id = defaultId;
    bool versionGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--erase-fails") {
            options.behaviour.eraseStatus = 0xFF;
            continue;
        }
        if (name == "--pluggable") {
            options.pluggable = true;
            continue;
        }
        if (i + 1 >= argc) {
            throw std::invalid_argument(name);
        }
        const std::string value = argv[++i];
        if (name == "--version") {
            options.behaviour.version = parseOptionalNumber(value);
            versionGiven = true;
        } else if (name == "--id") {
            options.behaviour.id = parseOptionalNumber(value);
        } else if (name == "--erase-delay-ms") {
            options.behaviour.eraseDelayMs = parseNumber(value);
        } else if (name == "--fail-every") {
            options.behaviour.failEveryNthPacket = parseNumber(value);
        } else if (name == "--byte-delay-ms") {
            options.behaviour.interByteDelayMs = parseNumber(value);
        } else if (name == "--print-env-file") {
            options.envFile = value;
        } else if (name == "--write-test-image") {
            options.testImage = value;
        } else {
            throw std::invalid_argument(name);
        }
    }
    if (!options.testImage.empty() && !versionGiven) {
        options.behaviour.version = defaultImageVersion;
    }
    return options;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
void writeWhole(const std::string& path, const std::string& bytes) {
    const std::string partial = path + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush()) {
            throw std::runtime_error("cannot write " + partial);
        }
    }
    std::filesystem::rename(partial, path);
}

void storeLittleEndian(std::string& bytes, size_t offset, int32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
    }
}

// A complete image of random bytes with its version and id fields set.
void writeTestImage(const Options& options) {
    std::string bytes(imageSize, '\0');
    std::mt19937 random(20240501);
    for (char& byte : bytes) {
        byte = static_cast<char>(random());
    }
    storeLittleEndian(bytes, imageVersionOffset, options.behaviour.version.value_or(-1));
    storeLittleEndian(bytes, imageIdOffset, options.behaviour.id.value_or(-1));
    writeWhole(options.testImage, bytes);
}

void publish(const Options& options, const std::string& settings) {
    if (!options.envFile.empty()) {
        writeWhole(options.envFile, settings);
    }
    std::cout << settings << std::flush;
}

void reportRequests(const emulator::InstrumentEmulator& instrument) {
    std::cerr << "Requests: " << instrument.idQueries() << " id, " << instrument.versionQueries() << " version, "
              << instrument.modeQueries() << " mode, " << instrument.erases() << " erase, "
              << instrument.upperPackets() + instrument.lowerPackets() << " packets, " << instrument.resets()
              << " reset." << std::endl;
}

int runEmulator(const Options& options, const sigset_t& stopSignals) {
    emulator::InstrumentEmulator instrument(options.behaviour);
    emulator::FakeDeviceTree tree(instrument.devicePath());
    publish(options, "export RAZURAR_SYSFS_ROOT='" + tree.sysfsRoot() + "'\n" + "export RAZURAR_DEV_ROOT='" +
                         tree.devRoot() + "'\n");
    std::cerr << "Instrument on " << instrument.devicePath() << " (as ttyACM0, COM1). Stop with Ctrl+C."
              << std::endl;

    int received = 0;
    sigwait(&stopSignals, &received);
    std::cerr << "Stopped. ";
    reportRequests(instrument);
    return 0;
}

int runPluggable(const Options& options, const sigset_t& signals) {
    emulator::PluggableInstrument pluggable(options.behaviour);
    publish(options, "export UMOCKDEV_DIR='" + pluggable.umockdevDir() + "'\n" + "export RAZURAR_SYSFS_ROOT='" +
                         pluggable.sysfsRoot() + "'\n" + "export RAZURAR_DEV_ROOT='" + pluggable.devRoot() +
                         "'\n");
    std::cerr << "Instrument unplugged. Plug it in with SIGUSR1, pull it out with SIGUSR2, stop with Ctrl+C."
              << std::endl;
    for (;;) {
        int received = 0;
        sigwait(&signals, &received);
        if (received == SIGUSR1 && !pluggable.instrument()) {
            pluggable.plug();
            std::cerr << "Plugged in: " << pluggable.instrument()->devicePath() << " as ttyACM0 (COM1)." << std::endl;
        } else if (received == SIGUSR2 && pluggable.instrument()) {
            std::cerr << "Pulled out. ";
            reportRequests(*pluggable.instrument());
            pluggable.unplug();
        } else if (received == SIGINT || received == SIGTERM) {
            std::cerr << "Stopped." << std::endl;
            return 0;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    try {
        options = parseOptions(argc, argv);
    } catch (const std::exception& error) {
        std::cerr << "razurar-emulator: bad option " << error.what() << "\n"
                  << "usage: razurar-emulator [--version N|none] [--id N|none] [--erase-delay-ms N]\n"
                  << "                        [--erase-fails] [--fail-every N] [--byte-delay-ms N]\n"
                  << "                        [--print-env-file PATH] [--pluggable]\n"
                  << "       razurar-emulator --write-test-image PATH [--version N] [--id N]\n";
        return 2;
    }
    try {
        if (!options.testImage.empty()) {
            writeTestImage(options);
            return 0;
        }
        // Block the signals before any thread starts, so sigwait receives them.
        sigset_t signals;
        sigemptyset(&signals);
        sigaddset(&signals, SIGINT);
        sigaddset(&signals, SIGTERM);
        if (options.pluggable) {
            sigaddset(&signals, SIGUSR1);
            sigaddset(&signals, SIGUSR2);
        }
        pthread_sigmask(SIG_BLOCK, &signals, nullptr);
        return options.pluggable ? runPluggable(options, signals) : runEmulator(options, signals);
    } catch (const std::exception& error) {
        std::cerr << "razurar-emulator: " << error.what() << std::endl;
        return 1;
    }
}
