/*
 * Walks every numbered /proc entry except this process's own and reads the link text of each of
 * its descriptors. Only a link under /dev/ or equal to our port's own link is stat'ed, and a
 * character device with the same device number counts as another user. Process and fd folders that
 * cannot be opened are skipped, so the answer covers only what this process may read.
 */
#include "platform/serial/PortUsers.h"
#include "platform/serial/DescriptorLink.h"

#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::string_view deviceFolder = "/dev/";

struct DirectoryCloser {
    void operator()(DIR* directory) const { closedir(directory); }
};
using Directory = std::unique_ptr<DIR, DirectoryCloser>;

bool isNumber(const char* name) {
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

struct Port {
    dev_t device;
    std::string linkText;
};

// Whether one of the process's descriptors is the port. Only entries whose link text
// may name it are followed to their file.
bool processHasPort(int processFolder, const Port& port) {
    const int descriptors = openat(processFolder, "fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptors < 0) {
        return false; // gone meanwhile, or not ours to read
    }
    Directory listing(fdopendir(descriptors));
    // fdopendir takes over the descriptor only when it succeeds, so on failure it is still ours to
    // close.
    if (!listing) {
        close(descriptors);
        return false;
    }
    while (const dirent* entry = readdir(listing.get())) {
        if (!isNumber(entry->d_name) || !linkTextMayBePort(linkTextAt(descriptors, entry->d_name), port.linkText)) {
            continue;
        }
        struct stat status {};
        // fstatat follows the link to the file itself, and comparing st_rdev matches the device
        // whatever path the other process opened it by.
        if (fstatat(descriptors, entry->d_name, &status, 0) == 0 && S_ISCHR(status.st_mode) &&
            status.st_rdev == port.device) {
            return true;
        }
    }
    return false;
}

} // namespace

bool linkTextMayBePort(std::string_view linkText, std::string_view portLinkText) {
    return (linkText.size() > deviceFolder.size() && linkText.substr(0, deviceFolder.size()) == deviceFolder) ||
           (!portLinkText.empty() && linkText == portLinkText);
}

bool anotherProcessHasPort(int portDescriptor) {
    struct stat status {};
    if (fstat(portDescriptor, &status) != 0 || !S_ISCHR(status.st_mode)) {
        return false;
    }
    // Our own link text lets a descriptor opened through a path outside /dev still be followed
    // when it names the same file.
    const Port port{status.st_rdev, descriptorLinkText(portDescriptor)};
    Directory processes(opendir("/proc"));
    if (!processes) {
        return false;
    }
    const std::string self = std::to_string(getpid());
    while (const dirent* entry = readdir(processes.get())) {
        // This process's own folder is skipped, since our own descriptor of the port would always
        // match.
        if (!isNumber(entry->d_name) || self == entry->d_name) {
            continue;
        }
        const int processFolder = openat(dirfd(processes.get()), entry->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (processFolder < 0) {
            continue;
        }
        const bool found = processHasPort(processFolder, port);
        close(processFolder);
        if (found) {
            return true;
        }
    }
    return false;
}
