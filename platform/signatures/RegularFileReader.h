// A regular file opened for reading at offsets. Opened without waiting, so that a named
// pipe or a device at the path is refused at once instead of holding the caller until a
// writer appears.
#pragma once

#include <cstdint>
#include <string>

class RegularFileReader {
public:
    explicit RegularFileReader(const std::string& path);
    ~RegularFileReader();
    RegularFileReader(const RegularFileReader&) = delete;
    RegularFileReader& operator=(const RegularFileReader&) = delete;

    // False when the path could not be opened or is not a regular file; nothing reads then.
    bool isOpen() const { return fd >= 0; }
    // The size when the file was opened.
    uint64_t size() const { return fileSize; }
    // Reads exactly length bytes at offset; false on a short or failed read.
    bool readAt(uint64_t offset, uint64_t length, char* bytes) const;
    bool readAt(uint64_t offset, uint64_t length, std::string& bytes) const;

private:
    int fd = -1;
    uint64_t fileSize = 0;
};
