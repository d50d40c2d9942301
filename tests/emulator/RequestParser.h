// Cuts the byte stream the tool sends into the instrument's requests: FF and a
// command code, and for the two packet commands the 261 bytes that follow (a
// big-endian address, a separator byte, 256 data bytes). Bytes that start no known
// request are skipped until the next FF.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace emulator {

enum class Command { reset, modeQuery, erase, upperPacket, lowerPacket, version, id };

struct Request {
    Command command = Command::reset;
    uint32_t address = 0;  // packets only
    uint8_t separator = 0; // packets only: byte 6, 00 in a well-formed packet
    std::array<uint8_t, 256> data{};
};

class RequestParser {
public:
    void feed(const std::vector<uint8_t>& bytes);
    // The next whole request, or nullopt until more bytes arrive.
    std::optional<Request> next();

private:
    std::vector<uint8_t> pending;
    std::size_t start = 0;
};

} // namespace emulator
