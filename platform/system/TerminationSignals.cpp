#include "platform/system/TerminationSignals.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr std::array endingSignals{SIGINT, SIGTERM, SIGHUP};

// Written by the first call, before any handler is installed; read by the handlers.
volatile sig_atomic_t signalWriteEnd = -1;

// Set from the handler: a lock-free atomic is safe to store there.
std::atomic<bool> endingWasRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free);

void noteSignal(int) {
    const int savedError = errno;
    endingWasRequested.store(true);
    const char byte = 1;
    // A full pipe already says that a signal came.
    (void)!write(signalWriteEnd, &byte, 1);
    errno = savedError;
}

int makeWatch() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return -1;
    }
    signalWriteEnd = ends[1];
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : endingSignals) {
        sigaction(signalNumber, &action, nullptr);
    }
    return ends[0];
}

} // namespace

int watchTerminationSignals() {
    static const int readEnd = makeWatch();
    return readEnd;
}

bool takeTerminationSignals(int descriptor) {
    bool came = false;
    char bytes[64];
    ssize_t count = 0;
    while ((count = read(descriptor, bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR)) {
        came = came || count > 0;
    }
    return came;
}

bool endingRequested() {
    return endingWasRequested.load();
}

void requestEnding() {
    endingWasRequested.store(true);
}

void forgetEndingRequest() {
    endingWasRequested.store(false);
}
