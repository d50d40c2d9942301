#include "link/Binaryfile.h"

#include "link/Portcomboost.h"
#include "support/SystemRoutines.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <stdexcept>

namespace {

constexpr int32_t halfPage = pageSize / 2;
constexpr int32_t lowestFileVersion = 5;
constexpr int32_t lowestFileId = 1;

// A folder or a special file (a pipe would block the open, a device has no size)
// is a file that cannot be opened as an image.
bool openImage(std::ifstream& file, const std::string& path) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    file.open(path, std::ios::in | std::ios::binary);
    return file.good();
}

int32_t littleEndian32(const unsigned char* bytes) {
    const uint32_t value =
        uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return static_cast<int32_t>(value);
}

// 0 when the four bytes cannot be read.
int32_t readLittleEndian32(std::ifstream& file) {
    unsigned char bytes[4] = {};
    if (!file.read(reinterpret_cast<char*>(bytes), sizeof bytes)) {
        return 0;
    }
    return littleEndian32(bytes);
}

void fillPacket(unsigned char* packet, unsigned char code, uint32_t address, const unsigned char* data) {
    packet[0] = 0xFF;
    packet[1] = code;
    writeBigEndian32(address, packet + 2);
    packet[6] = 0x00;
    std::memcpy(packet + 7, data, halfPage);
}

FlashPage makeFlashPage(uint32_t address, const unsigned char* page) {
    FlashPage flashPage;
    fillPacket(flashPage.bytes.data(), 0xB6, address, page);
    fillPacket(flashPage.bytes.data() + packetSize, 0xB5, address, page + halfPage);
    return flashPage;
}

const FlashArea& flashAreaOf(const std::string& deviceKey) {
    const auto entry = supportedDevices.find(deviceKey);
    if (entry == supportedDevices.end()) {
        throw std::runtime_error("Unsupported device");
    }
    return entry->second;
}

uint32_t firstPageAddress(const std::string& deviceKey) {
    int32_t address = 0;
    byteSwap32(&address, flashAreaOf(deviceKey).start);
    return static_cast<uint32_t>(address);
}

// The bytes of the whole pages that fit between the area's start and its end.
int64_t flashRoom(const std::string& deviceKey) {
    const int64_t areaSize = int64_t{flashAreaOf(deviceKey).end} - int64_t{firstPageAddress(deviceKey)};
    return areaSize < 0 ? 0 : areaSize / pageSize * pageSize;
}

// A complete image's field, or -1 for any other file or a value below minimum.
int32_t readImageField(const std::string& path, int32_t offset, int32_t minimum) {
    std::ifstream file;
    if (!openImage(file, path)) {
        return -1;
    }
    file.seekg(0, std::ios::end);
    if (file.tellg() != std::streamoff{completeImageSize}) {
        return -1;
    }
    file.seekg(offset);
    const int32_t value = readLittleEndian32(file);
    return value >= minimum ? value : -1;
}

// The value of a complete image's field if this page (of the file bytes from
// pageOffset) holds it; the fields never straddle two pages.
static_assert(fileVersionOffset % pageSize <= pageSize - 4 && fileIdOffset % pageSize <= pageSize - 4);

void takeField(const unsigned char* page, int32_t pageOffset, int32_t fieldOffset, int32_t minimum,
               int32_t& field) {
    if (fieldOffset < pageOffset || fieldOffset >= pageOffset + pageSize) {
        return;
    }
    const int32_t value = littleEndian32(page + (fieldOffset - pageOffset));
    field = value >= minimum ? value : -1;
}

// Reads size bytes from the stream's position as pages addressed from start and
// appends them to pages. In a complete image, version and id are taken from the
// same bytes as they pass (left as they are otherwise). Stops at the first read that
// fails, leaving the stream failed.
void readPages(std::ifstream& file, int32_t size, uint32_t start, std::vector<FlashPage>& pages,
               int32_t& version, int32_t& id) {
    const int32_t fullPages = size / pageSize;
    const int32_t rest = size - pageSize * fullPages;
    pages.reserve(pages.size() + static_cast<std::size_t>(fullPages) + (rest > 0 ? 1 : 0));

    unsigned char page[pageSize];
    const auto keep = [&](int32_t index) {
        const int32_t offset = pageSize * index;
        if (size == completeImageSize) {
            takeField(page, offset, fileVersionOffset, lowestFileVersion, version);
            takeField(page, offset, fileIdOffset, lowestFileId, id);
        }
        pages.push_back(makeFlashPage(start + static_cast<uint32_t>(offset), page));
    };
    for (int32_t i = 0; i < fullPages && file; ++i) {
        if (file.read(reinterpret_cast<char*>(page), pageSize)) {
            keep(i);
        }
    }
    if (rest > 0 && file) {
        std::memset(page, 0, sizeof page);
        if (file.read(reinterpret_cast<char*>(page), rest)) {
            keep(fullPages);
        }
    }
}

// Opens the image and gives its size. Throws "Cannot open file", or "Error in reading
// file" when the size cannot be had.
std::streamoff openSizedImage(std::ifstream& file, const std::string& path) {
    if (!openImage(file, path)) {
        throw std::runtime_error("Cannot open file");
    }
    file.seekg(0, std::ios::end);
    const std::streamoff size = file.tellg();
    if (size < 0) {
        throw std::runtime_error("Error in reading file");
    }
    return size;
}

// Reads the image's size bytes from its start as pages (readPages). The size found when
// it was opened bounds the reading: a file that grows meanwhile is read no further, one
// that shrinks fails its read. Throws "Error in reading file" when a read fails, or
// when the size is more than a signed 32-bit count can hold.
void readWholeImage(std::ifstream& file, std::streamoff size, const std::string& deviceKey,
                    std::vector<FlashPage>& pages, int32_t& version, int32_t& id) {
    if (size > std::numeric_limits<int32_t>::max()) {
        throw std::runtime_error("Error in reading file");
    }
    const uint32_t start = firstPageAddress(deviceKey);
    file.seekg(0);
    readPages(file, static_cast<int32_t>(size), start, pages, version, id);
    if (!file) {
        throw std::runtime_error("Error in reading file");
    }
}

} // namespace

BinaryFile::BinaryFile(const std::string& path, const std::string& deviceKey) : version(-1) {
    std::ifstream file;
    const std::streamoff size = openSizedImage(file, path);
    int32_t id = -1;
    readWholeImage(file, size, deviceKey, pages, version, id);
}

FirmwareImage readFirmwareImage(const std::string& path, const std::string& deviceKey) {
    std::ifstream file;
    const std::streamoff size = openSizedImage(file, path);
    const int64_t room = flashRoom(deviceKey);
    if (size > room) {
        throw std::runtime_error("File too large for the device's flash (" + std::to_string(size) +
                                 " bytes, at most " + std::to_string(room) + ")");
    }
    FirmwareImage image;
    readWholeImage(file, size, deviceKey, image.pages, image.version, image.id);
    return image;
}

int32_t readFileVersion(const std::string& path) {
    return readImageField(path, fileVersionOffset, lowestFileVersion);
}

int32_t readFileId(const std::string& path) {
    return readImageField(path, fileIdOffset, lowestFileId);
}
