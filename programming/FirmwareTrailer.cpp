#include "programming/FirmwareTrailer.h"

#include "support/Sha1.h"
#include "support/SystemRoutines.h"
#include "support/VEXALogger.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t lengthOffsetFromEnd = 68;
constexpr int64_t digestOffsetFromEnd = 64;
constexpr int64_t fillOffsetFromEnd = 44;

std::runtime_error readError(const std::string& path, const std::string& reason) {
    return std::runtime_error("Cannot read firmware file '" + path + "': " + reason);
}

class ReadOnlyFile {
public:
    // Non-blocking, so that a named pipe given as the firmware file is refused at once
    // instead of holding the window until a writer appears.
    explicit ReadOnlyFile(const std::string& path)
        : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
        if (fd < 0) {
            throw readError(path, std::strerror(errno));
        }
    }
    ~ReadOnlyFile() { ::close(fd); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int descriptor() const { return fd; }

private:
    int fd;
};

int64_t regularFileSize(const ReadOnlyFile& file, const std::string& path) {
    struct stat info {};
    if (::fstat(file.descriptor(), &info) != 0) {
        throw readError(path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        throw readError(path, "not a regular file");
    }
    return info.st_size;
}

std::string readStart(const ReadOnlyFile& file, const std::string& path, int64_t count) {
    std::string bytes(static_cast<std::size_t>(count), '\0');
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t got =
            ::pread(file.descriptor(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            throw readError(path, std::strerror(errno));
        }
        if (got == 0) {
            throw readError(path, "the file ended early");
        }
        done += static_cast<std::size_t>(got);
    }
    return bytes;
}

bool isCompleteImage(int64_t size, const FlashArea& area) {
    int32_t start = 0;
    byteSwap32(&start, area.start);
    // Compared in 64 bits, so that a file 4 GiB larger than an image is not one.
    return static_cast<int64_t>(area.end) - static_cast<int64_t>(static_cast<uint32_t>(start)) == size;
}

// The 40 hex digits taken four at a time, each group two bytes, high byte first.
std::array<unsigned char, 20> digestBytes(const std::string& hex) {
    std::array<unsigned char, 20> bytes{};
    for (std::size_t group = 0; group < 10 && group * 4 + 4 <= hex.size(); ++group) {
        unsigned int value = 0;
        std::from_chars(hex.data() + group * 4, hex.data() + group * 4 + 4, value, 16);
        bytes[group * 2] = static_cast<unsigned char>(value >> 8);
        bytes[group * 2 + 1] = static_cast<unsigned char>(value & 0xFF);
    }
    return bytes;
}

void writeTrailer(FileForUpdate& file, int64_t size, const std::array<unsigned char, 20>& digest) {
    const unsigned char marker = 0x80;
    file.writeAt(size - firmwareTrailerSize, &marker, 1);

    unsigned char bitLength[4];
    writeBigEndian32(static_cast<uint32_t>(size * 8 - 1024), bitLength);
    file.writeAt(size - lengthOffsetFromEnd, bitLength, sizeof bitLength);

    file.writeAt(size - digestOffsetFromEnd, digest.data(), digest.size());

    std::array<unsigned char, fillOffsetFromEnd> fill;
    fill.fill(0xFF);
    file.writeAt(size - fillOffsetFromEnd, fill.data(), fill.size());
}

} // namespace

void stampFirmwareTrailer(const std::string& path, const FlashArea& area,
                          const FileForUpdateOpener& openForUpdate) {
    std::string hashedPart;
    int64_t size = 0;
    {
        const ReadOnlyFile file(path);
        size = regularFileSize(file, path);
        if (size < firmwareTrailerSize) {
            throw std::runtime_error("Firmware file '" + path + "' is too short for a trailer (" +
                                     std::to_string(size) + " bytes)");
        }
        // Any other file is left as it is, so only an image is read whole.
        if (!isCompleteImage(size, area)) {
            return;
        }
        hashedPart = readStart(file, path, size - firmwareTrailerSize);
    }
    const std::array<unsigned char, 20> digest = digestBytes(sha1Hex(hashedPart));

    const std::unique_ptr<FileForUpdate> file = openForUpdate(path);
    if (!file) {
        // Programmed as it is; the user is told that its trailer is not fresh.
        VEXALogger::warning() << "Firmware file '" << path
                              << "' cannot be written: its trailer could not be updated" << std::endl;
        return;
    }
    if (file->size() != size) {
        throw std::runtime_error("Firmware file '" + path + "' changed while its trailer was being written");
    }
    try {
        writeTrailer(*file, size, digest);
        file->flush();
        file->close();
    } catch (const std::exception& error) {
        throw std::runtime_error("Cannot write the trailer of firmware file '" + path + "' (" + error.what() +
                                 ")");
    }
}
