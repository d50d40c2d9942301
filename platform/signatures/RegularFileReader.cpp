/*
 * Opens the path once and refuses anything but a regular file. It records the size from that same
 * fstat, then reads exact ranges with pread, so reads share no file position.
 */
#include "platform/signatures/RegularFileReader.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

RegularFileReader::RegularFileReader(const std::string& path)
    : fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)) {
    struct stat info {};
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        ::close(fd);
        fd = -1;
    }
    fileSize = fd >= 0 ? static_cast<uint64_t>(info.st_size) : 0;
}

RegularFileReader::~RegularFileReader() {
    if (fd >= 0) {
        ::close(fd);
    }
}

bool RegularFileReader::readAt(uint64_t offset, uint64_t length, char* bytes) const {
    // Testing offset first and then length against fileSize - offset keeps offset + length from
    // overflowing.
    if (fd < 0 || offset > fileSize || length > fileSize - offset) {
        return false;
    }
    for (uint64_t done = 0; done < length;) {
        const ssize_t got = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // A result of zero means the file ended early, as when it shrank after opening; a read
        // error also lands here.
        if (got <= 0) {
            return false;
        }
        done += static_cast<uint64_t>(got);
    }
    return true;
}

bool RegularFileReader::readAt(uint64_t offset, uint64_t length, std::string& bytes) const {
    if (fd < 0 || offset > fileSize || length > fileSize - offset) {
        return false;
    }
    // The range is checked before the buffer is sized, so a bad range allocates nothing.
    bytes.assign(length, '\0');
    return readAt(offset, length, bytes.data());
}
