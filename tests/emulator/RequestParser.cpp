#include "tests/emulator/RequestParser.h"

#include <algorithm>

namespace emulator {

namespace {

constexpr std::size_t packetLength = 263;

std::optional<Command> commandOf(uint8_t code) {
    switch (code) {
    case 0xB1:
        return Command::reset;
    case 0xB2:
        return Command::modeQuery;
    case 0xB4:
        return Command::erase;
    case 0xB5:
        return Command::upperPacket;
    case 0xB6:
        return Command::lowerPacket;
    case 0xB7:
        return Command::version;
    case 0xB8:
        return Command::id;
    default:
        return std::nullopt;
    }
}

} // namespace

void RequestParser::feed(const std::vector<uint8_t>& bytes) {
    if (start > 0) {
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
        start = 0;
    }
    pending.insert(pending.end(), bytes.begin(), bytes.end());
}

std::optional<Request> RequestParser::next() {
    while (pending.size() - start >= 2) {
        const uint8_t* at = pending.data() + start;
        const auto command = at[0] == 0xFF ? commandOf(at[1]) : std::nullopt;
        if (!command) {
            ++start;
            continue;
        }
        Request request;
        request.command = *command;
        if (*command != Command::upperPacket && *command != Command::lowerPacket) {
            start += 2;
            return request;
        }
        if (pending.size() - start < packetLength) {
            return std::nullopt;
        }
        request.address = uint32_t{at[2]} << 24 | uint32_t{at[3]} << 16 | uint32_t{at[4]} << 8 | at[5];
        request.separator = at[6];
        std::copy(at + 7, at + packetLength, request.data.begin());
        start += packetLength;
        return request;
    }
    return std::nullopt;
}

} // namespace emulator
