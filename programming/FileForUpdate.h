// A file rewritten in place. The firmware trailer is written through this seam so
// that tests can put a file that fails after some bytes, at the flush or at the
// close in the real file's place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class FileForUpdate {
public:
    virtual ~FileForUpdate() = default;

    // The file's size when it was opened.
    virtual int64_t size() const = 0;
    // Each throws std::system_error carrying the system's message when the step fails.
    // writeAt writes every byte or throws; flush forces what was written to the disk.
    virtual void writeAt(int64_t offset, const unsigned char* bytes, std::size_t count) = 0;
    virtual void flush() = 0;
    virtual void close() = 0;
};

// Opens an existing file for reading and writing, neither creating nor truncating
// it. nullptr when it cannot be opened so (gone, not a regular file, permission
// denied) or is read-only: a file whose mode gives its owner no write permission is
// never opened for writing, even by the superuser.
using FileForUpdateOpener = std::function<std::unique_ptr<FileForUpdate>(const std::string& path)>;

std::unique_ptr<FileForUpdate> openFileForUpdate(const std::string& path);
