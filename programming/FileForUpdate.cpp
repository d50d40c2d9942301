#include "programming/FileForUpdate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace {

class PosixFileForUpdate : public FileForUpdate {
public:
    PosixFileForUpdate(int fd, int64_t size) : fd(fd), fileSize(size) {}
    ~PosixFileForUpdate() override {
        if (fd >= 0) {
            ::close(fd);
        }
    }

    int64_t size() const override { return fileSize; }

    void writeAt(int64_t offset, const unsigned char* bytes, std::size_t count) override {
        while (count > 0) {
            const ssize_t written = ::pwrite(fd, bytes, count, offset);
            if (written < 0) {
                if (errno == EINTR) {
                    continue;
                }
                throw std::system_error(errno, std::system_category(), "write");
            }
            bytes += written;
            count -= static_cast<std::size_t>(written);
            offset += written;
        }
    }

    void flush() override {
        if (::fsync(fd) != 0) {
            throw std::system_error(errno, std::system_category(), "flush");
        }
    }

    void close() override {
        // The descriptor is gone after close whatever it returns, so it is never closed twice.
        const int result = ::close(fd);
        fd = -1;
        if (result != 0) {
            throw std::system_error(errno, std::system_category(), "close");
        }
    }

private:
    int fd;
    int64_t fileSize;
};

// The superuser may open any file for writing, so a file is taken as read-only by its
// mode, before it is opened, whoever runs the tool.
bool isWritableRegularFile(const struct stat& info) {
    return S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) != 0;
}

} // namespace

std::unique_ptr<FileForUpdate> openFileForUpdate(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !isWritableRegularFile(info)) {
        return nullptr;
    }
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    // Checked again on what was opened, in case the path changed in between.
    if (::fstat(fd, &info) != 0 || !isWritableRegularFile(info)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFileForUpdate>(fd, static_cast<int64_t>(info.st_size));
}
