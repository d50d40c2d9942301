#include "platform/serial/ExclusivePort.h"
#include "platform/serial/PortUsers.h"
#include "platform/serial/RawLine.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

PortTakingHook& installedHook() {
    static PortTakingHook hook;
    return hook;
}

void reachStep(PortTakingStep step) {
    if (const PortTakingHook& hook = installedHook()) {
        hook(step);
    }
}

// Looks whether the port is free and takes it, changing nothing of it while another
// program has it. A device that is no tty fails at the first look (ENOTTY).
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
    // The mode is set before the look, so that nobody but root can open the port
    // between the look and the raw line. A program running as root still can, and
    // stays out of reach.
    if (ioctl(descriptor, TIOCEXCL) != 0) {
        return errno;
    }
    reachStep(PortTakingStep::exclusiveModeSet);
    if (anotherProcessHasPort(descriptor)) {
        releasePortExclusively(descriptor);
        return EBUSY;
    }
    reachStep(PortTakingStep::othersLookedAt);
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

PortTakingHook setPortTakingHook(PortTakingHook hook) {
    PortTakingHook previous = std::move(installedHook());
    installedHook() = std::move(hook);
    return previous;
}
