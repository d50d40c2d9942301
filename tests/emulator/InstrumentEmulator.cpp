#include "tests/emulator/InstrumentEmulator.h"

#include "tests/emulator/PseudoTerminal.h"
#include "tests/emulator/RequestParser.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace emulator {

namespace {

constexpr uint32_t flashSize = InstrumentEmulator::flashEnd - InstrumentEmulator::flashStart;
constexpr uint32_t flashPageSize = 512;
constexpr uint8_t statusDone = 0x00;
constexpr uint8_t statusFailed = 0xFF;

std::vector<uint8_t> littleEndian(int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    return {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits >> 16),
            static_cast<uint8_t>(bits >> 24)};
}

} // namespace

struct InstrumentEmulator::State {
    mutable std::mutex mutex;
    std::condition_variable vanishedChanged;
    Behaviour behaviour;
    std::vector<uint8_t> flash = std::vector<uint8_t>(flashSize, 0xFF);
    int modeQueries = 0, erases = 0, upperPackets = 0, lowerPackets = 0;
    int versionQueries = 0, idQueries = 0, resets = 0, badPackets = 0;
    bool stopping = false;
    bool vanishRequested = false;
    bool vanished = false;

    PseudoTerminal terminal;
    std::string path = terminal.slavePath();
    std::thread thread;

    void run();
    // Both false when the emulator stops or vanishes meanwhile.
    bool pause(int milliseconds);
    bool interrupted();
    void handle(const Request& request);
    std::optional<std::vector<uint8_t>> answerPacket(const Request& request, const Behaviour& now);
    void reply(std::vector<uint8_t> bytes, const Behaviour& now);
    void closeTerminal();
};

bool InstrumentEmulator::State::interrupted() {
    std::lock_guard lock(mutex);
    return stopping || vanishRequested;
}

bool InstrumentEmulator::State::pause(int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!interrupted()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return true;
        }
        // Rounded up: a part of a millisecond left is still waited for, or the pause
        // would end up to 1 ms short (and a pause of 1 ms would be none).
        terminal.waitForWake(
            static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(until - now).count()));
    }
    return false;
}

void InstrumentEmulator::State::closeTerminal() {
    terminal.close();
    std::lock_guard lock(mutex);
    vanished = true;
    vanishedChanged.notify_all();
}

void InstrumentEmulator::State::run() {
    RequestParser parser;
    std::vector<uint8_t> chunk;
    while (true) {
        bool stop = false;
        bool vanishNow = false;
        {
            std::lock_guard lock(mutex);
            stop = stopping;
            vanishNow = vanishRequested && !vanished;
        }
        if (stop) {
            return;
        }
        if (vanishNow) {
            closeTerminal();
            continue;
        }
        if (terminal.closed()) {
            terminal.waitForWake(-1);
            continue;
        }
        if (!terminal.readAvailable(chunk)) {
            continue;
        }
        parser.feed(chunk);
        while (auto request = parser.next()) {
            handle(*request);
            if (interrupted() || terminal.closed()) {
                break;
            }
        }
    }
}

void InstrumentEmulator::State::handle(const Request& request) {
    Behaviour now;
    {
        std::lock_guard lock(mutex);
        now = behaviour;
    }
    switch (request.command) {
    case Command::reset: {
        std::lock_guard lock(mutex);
        ++resets;
        return;
    }
    case Command::modeQuery: {
        {
            std::lock_guard lock(mutex);
            ++modeQueries;
        }
        if (now.answerModeQuery) {
            reply({0xFF, 0xB2, now.modeStatus}, now);
        }
        return;
    }
    case Command::erase: {
        {
            std::lock_guard lock(mutex);
            ++erases;
        }
        if (!pause(now.eraseDelayMs)) {
            return;
        }
        if (now.eraseStatus == statusDone) {
            std::lock_guard lock(mutex);
            std::fill(flash.begin(), flash.end(), 0xFF);
        }
        if (now.answerErase) {
            reply({0xFF, 0xB4, now.eraseStatus}, now);
        }
        return;
    }
    case Command::version:
    case Command::id: {
        const bool isVersion = request.command == Command::version;
        {
            std::lock_guard lock(mutex);
            ++(isVersion ? versionQueries : idQueries);
        }
        const std::optional<int32_t>& value = isVersion ? now.version : now.id;
        if (value) {
            reply(littleEndian(*value), now);
        }
        return;
    }
    case Command::upperPacket:
    case Command::lowerPacket:
        if (auto answer = answerPacket(request, now)) {
            reply(*answer, now);
        }
        return;
    }
}

// Applies a well-formed, not failed packet to flash. nullopt: no reply (silent, or
// the terminal closed because the emulator vanishes at this packet).
std::optional<std::vector<uint8_t>> InstrumentEmulator::State::answerPacket(const Request& request,
                                                                            const Behaviour& now) {
    const bool upper = request.command == Command::upperPacket;
    const uint8_t code = upper ? 0xB5 : 0xB6;
    int count = 0;
    {
        std::lock_guard lock(mutex);
        count = upperPackets + lowerPackets + 1;
        ++(upper ? upperPackets : lowerPackets);
    }
    // vanishAfterPackets packets are answered; the next one finds the device gone.
    if (now.vanishAfterPackets >= 0 && count > now.vanishAfterPackets) {
        closeTerminal();
        return std::nullopt;
    }
    const uint32_t address = request.address;
    const bool wellFormed = request.separator == 0x00 && address >= flashStart &&
                            address <= flashEnd - flashPageSize &&
                            (address - flashStart) % flashPageSize == 0;
    const bool failed =
        count <= now.failFirstPackets || (now.failEveryNthPacket > 0 && count % now.failEveryNthPacket == 0);
    uint8_t status = statusDone;
    {
        std::lock_guard lock(mutex);
        if (!wellFormed) {
            ++badPackets;
            status = statusFailed;
        } else if (failed) {
            status = statusFailed;
        } else {
            const uint32_t offset = address - flashStart + (upper ? flashPageSize / 2 : 0);
            std::copy(request.data.begin(), request.data.end(), flash.begin() + offset);
        }
    }
    if (now.silentPackets) {
        return std::nullopt;
    }
    return std::vector<uint8_t>{0xFF, code, status};
}

void InstrumentEmulator::State::reply(std::vector<uint8_t> bytes, const Behaviour& now) {
    if (now.wrongReply) {
        bytes = *now.wrongReply;
    }
    if (now.shortReplyBytes >= 0 && static_cast<size_t>(now.shortReplyBytes) < bytes.size()) {
        bytes.resize(static_cast<size_t>(now.shortReplyBytes));
    }
    if (now.interByteDelayMs <= 0) {
        terminal.write(bytes);
        return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0 && !pause(now.interByteDelayMs)) {
            return;
        }
        terminal.write({bytes[i]});
    }
}

InstrumentEmulator::InstrumentEmulator(Behaviour behaviour) : state(std::make_unique<State>()) {
    state->behaviour = std::move(behaviour);
    state->thread = std::thread([this] { state->run(); });
}

InstrumentEmulator::~InstrumentEmulator() {
    {
        std::lock_guard lock(state->mutex);
        state->stopping = true;
    }
    state->terminal.wake();
    state->thread.join();
}

std::string InstrumentEmulator::devicePath() const {
    return state->path;
}

void InstrumentEmulator::setBehaviour(const Behaviour& behaviour) {
    std::lock_guard lock(state->mutex);
    state->behaviour = behaviour;
}

Behaviour InstrumentEmulator::behaviour() const {
    std::lock_guard lock(state->mutex);
    return state->behaviour;
}

void InstrumentEmulator::vanish() {
    std::unique_lock lock(state->mutex);
    state->vanishRequested = true;
    state->terminal.wake();
    state->vanishedChanged.wait(lock, [this] { return state->vanished; });
}

bool InstrumentEmulator::vanished() const {
    std::lock_guard lock(state->mutex);
    return state->vanished;
}

std::vector<uint8_t> InstrumentEmulator::readFlash(uint32_t address, uint32_t length) const {
    if (address < flashStart || address > flashEnd || length > flashEnd - address) {
        throw std::out_of_range("flash read outside the emulated area");
    }
    std::lock_guard lock(state->mutex);
    const auto first = state->flash.begin() + (address - flashStart);
    return std::vector<uint8_t>(first, first + length);
}

int InstrumentEmulator::modeQueries() const {
    std::lock_guard lock(state->mutex);
    return state->modeQueries;
}

int InstrumentEmulator::erases() const {
    std::lock_guard lock(state->mutex);
    return state->erases;
}

int InstrumentEmulator::upperPackets() const {
    std::lock_guard lock(state->mutex);
    return state->upperPackets;
}

int InstrumentEmulator::lowerPackets() const {
    std::lock_guard lock(state->mutex);
    return state->lowerPackets;
}

int InstrumentEmulator::versionQueries() const {
    std::lock_guard lock(state->mutex);
    return state->versionQueries;
}

int InstrumentEmulator::idQueries() const {
    std::lock_guard lock(state->mutex);
    return state->idQueries;
}

int InstrumentEmulator::resets() const {
    std::lock_guard lock(state->mutex);
    return state->resets;
}

int InstrumentEmulator::badPackets() const {
    std::lock_guard lock(state->mutex);
    return state->badPackets;
}

} // namespace emulator
