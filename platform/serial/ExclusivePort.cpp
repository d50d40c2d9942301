#include "platform/serial/ExclusivePort.h"
#include "platform/serial/RawLine.h"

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

// Looks whether the port is free, without changing anything of it, and takes it: the
// lock, then the exclusive mode and the raw line once nobody else has the port. A
// device that is no tty fails at the first look (ENOTTY).
int holdPort(int descriptor) {
    // Exclusive mode already set means another program set it; only root gets this far
    // then, since anyone else's open has been refused by the mode itself.
    int exclusive = 0;
    if (ioctl(descriptor, TIOCGEXCL, &exclusive) != 0) {
        return errno;
    }
    if (exclusive != 0) {
        return EBUSY;
    }
    if (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? EBUSY : errno;
    }
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        return errno;
    }
    if (S_ISCHR(status.st_mode) && anotherProcessHasDevice(status.st_rdev)) {
        return EBUSY;
    }
    if (ioctl(descriptor, TIOCEXCL) != 0) {
        return errno;
    }
    if (const int error = setRawLine(descriptor)) {
        releasePortExclusively(descriptor);
        return error;
    }
    return 0;
}

} // namespace

ExclusivePortOpening openPortExclusively(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return {-1, errno};
    }
    if (const int error = holdPort(descriptor)) {
        close(descriptor); // the lock goes with it
        return {-1, error};
    }
    return {descriptor, 0};
}

void releasePortExclusively(int descriptor) {
    ioctl(descriptor, TIOCNXCL);
    flock(descriptor, LOCK_UN);
}

void closeHeldPort(int descriptor) {
    releasePortExclusively(descriptor);
    close(descriptor);
}
