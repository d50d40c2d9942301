/*
 * Reads the link text of a /proc descriptor entry with readlinkat; descriptorLinkText names this
 * process's own entry under /proc/self/fd.
 */
#include "platform/serial/DescriptorLink.h"

#include <climits>
#include <fcntl.h>
#include <unistd.h>

std::string linkTextAt(int folder, const char* name) {
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder, name, target, sizeof target);
    // A result that fills the whole buffer may have been cut short, so it is treated as
    // unreadable.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof target) {
        return {};
    }
    return std::string(target, static_cast<size_t>(length));
}

std::string descriptorLinkText(int descriptor) {
    return linkTextAt(AT_FDCWD, ("/proc/self/fd/" + std::to_string(descriptor)).c_str());
}
