#include "platform/serial/ExclusivePort.h"

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool isProcessId(const char* name) {
    if (*name == '\0') {
        return false;
    }
    for (const char* digit = name; *digit != '\0'; ++digit) {
        if (*digit < '0' || *digit > '9') {
            return false;
        }
    }
    return true;
}

// Whether one of the process's descriptors is the character device. Sockets, pipes
// and the like (whose link text does not start with '/') are passed over unstated.
bool processHasDevice(int processDirectory, dev_t device) {
    const int descriptors = openat(processDirectory, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0) {
        return false; // gone meanwhile, or not ours to read
    }
    Directory listing(fdopendir(descriptors));
    if (!listing) {
        close(descriptors);
        return false;
    }
    while (const dirent* entry = readdir(listing.get())) {
        if (!isProcessId(entry->d_name)) {
            continue;
        }
        char target[2] = {};
        if (readlinkat(descriptors, entry->d_name, target, sizeof target) < 1 || target[0] != '/') {
            continue;
        }
        struct stat status {};
        if (fstatat(descriptors, entry->d_name, &status, 0) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == device) {
            return true;
        }
    }
    return false;
}

bool anotherProcessHasDevice(dev_t device) {
    Directory processes(opendir("/proc"));
    if (!processes) {
        return false;
    }
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(processes.get())) {
        if (!isProcessId(entry->d_name) || self == entry->d_name) {
            continue;
        }
        const int processDirectory =
            openat(dirfd(processes.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processDirectory < 0) {
            continue;
        }
        const bool found = processHasDevice(processDirectory, device);
        close(processDirectory);
        if (found) {
            return true;
        }
    }
    return false;
}

} // namespace

int holdPortExclusively(int descriptor) {
    const int flags = fcntl(descriptor, F_GETFD);
    if (flags < 0 || fcntl(descriptor, F_SETFD, flags | FD_CLOEXEC) != 0) {
        return errno;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        flock(descriptor, LOCK_UN);
        return error;
    }
    if (ioctl(descriptor, TIOCEXCL) != 0) {
        const int error = errno;
        flock(descriptor, LOCK_UN);
        return error;
    }
    if (S_ISCHR(status.st_mode) && anotherProcessHasDevice(status.st_rdev)) {
        releasePortExclusively(descriptor);
        return EBUSY;
    }
    return 0;
}

void releasePortExclusively(int descriptor) {
    ioctl(descriptor, TIOCNXCL);
    flock(descriptor, LOCK_UN);
}
