// The firmware image reader: a .bin file as the instrument's write packets, and the
// version and id stored in a complete image. Does not log.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// Size of a complete image, and where its fields lie.
constexpr int32_t completeImageSize = 2048000;
constexpr int32_t fileVersionOffset = 0x1F3F00;
constexpr int32_t fileIdOffset = 0x1F3F04;
constexpr int32_t pageSize = 512;
constexpr int32_t packetSize = 263;

// One 512-byte page as its two write packets: the lower packet (FF B6, page bytes
// 0 to 255) then the upper packet (FF B5, page bytes 256 to 511), each carrying the
// page's flash address big-endian at offset 2 and 0x00 at offset 6.
struct FlashPage {
    std::array<unsigned char, 2 * packetSize> bytes;

    const unsigned char* lowerPacket() const { return bytes.data(); }
    const unsigned char* upperPacket() const { return bytes.data() + packetSize; }
};

struct BinaryFile {
    // Reads the whole file into pages. Throws std::runtime_error "Cannot open file"
    // or "Error in reading file".
    BinaryFile(const std::string& path, const std::string& deviceKey);

    std::vector<FlashPage> pages;
    int32_t version;
};

// A firmware file as a programming run reads it, once, at its start: the pages it
// writes, and the version and id of a complete image (by the rules of readFileVersion
// and readFileId), taken from the same bytes as the pages.
struct FirmwareImage {
    std::vector<FlashPage> pages;
    int32_t version = -1;
    int32_t id = -1;
};

// Reads the whole file, once, into a FirmwareImage. Throws std::runtime_error
// "Cannot open file" or "Error in reading file" unless the whole file can be read, and
// "File too large for the device's flash (<size> bytes, at most <room>)" when its
// pages would run past the end of the device's flash area; a file too large is
// refused from its size, without being read. It never reads more than the size the
// file had when it was opened, so never more than the flash area holds.
FirmwareImage readFirmwareImage(const std::string& path, const std::string& deviceKey);

// Version (5 or more) / device id (1 or more) of a complete image; -1 otherwise.
int32_t readFileVersion(const std::string& path);
int32_t readFileId(const std::string& path);
