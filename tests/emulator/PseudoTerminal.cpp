#include "tests/emulator/PseudoTerminal.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

namespace emulator {

namespace {

constexpr int writeWaitMs = 1000;
// How often a terminal whose slave no one has open looks for the tool again.
constexpr int hangUpPollMs = 10;

[[noreturn]] void fail(const std::string& step) {
    throw std::runtime_error("pseudo-terminal: " + step + ": " + std::strerror(errno));
}

void drainWake(int wakeEvent) {
    eventfd_t ignored = 0;
    eventfd_read(wakeEvent, &ignored);
}

} // namespace

PseudoTerminal::PseudoTerminal() {
    wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeEvent < 0) {
        fail("eventfd");
    }
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    char name[128] = {};
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0) {
        const int error = errno;
        releaseAll();
        errno = error;
        fail("open");
    }
    path = name;
    // The settings live as long as the terminal; the slave is not kept open, since a
    // port that another process has open is refused by the tool (as it should be when
    // the emulator runs as a program of its own).
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios settings{};
    if (slave < 0 || tcgetattr(slave, &settings) != 0) {
        const int error = errno;
        if (slave >= 0) {
            ::close(slave);
        }
        releaseAll();
        errno = error;
        fail("open " + path);
    }
    cfmakeraw(&settings);
    tcsetattr(slave, TCSANOW, &settings);
    ::close(slave);
}

PseudoTerminal::~PseudoTerminal() {
    releaseAll();
}

void PseudoTerminal::releaseAll() {
    close();
    if (wakeEvent >= 0) {
        ::close(wakeEvent);
        wakeEvent = -1;
    }
}

void PseudoTerminal::close() {
    if (master >= 0) {
        ::close(master);
        master = -1;
    }
}

bool PseudoTerminal::readAvailable(std::vector<uint8_t>& chunk) {
    pollfd waits[2] = {{wakeEvent, POLLIN, 0}, {master, POLLIN, 0}};
    if (poll(waits, 2, -1) <= 0) {
        return false;
    }
    if (waits[0].revents != 0) {
        drainWake(wakeEvent);
        return false;
    }
    if ((waits[1].revents & POLLIN) == 0) {
        // The tool has the port closed: nothing to read until it opens it again.
        waitForWake(hangUpPollMs);
        return false;
    }
    chunk.resize(4096);
    const ssize_t count = ::read(master, chunk.data(), chunk.size());
    if (count <= 0) {
        return false;
    }
    chunk.resize(static_cast<size_t>(count));
    return true;
}

void PseudoTerminal::write(const std::vector<uint8_t>& bytes) {
    size_t sent = 0;
    while (master >= 0 && sent < bytes.size()) {
        const ssize_t count = ::write(master, bytes.data() + sent, bytes.size() - sent);
        if (count > 0) {
            sent += static_cast<size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        pollfd room{master, POLLOUT, 0};
        if (count < 0 && errno == EAGAIN && poll(&room, 1, writeWaitMs) > 0) {
            continue;
        }
        return;
    }
}

void PseudoTerminal::wake() {
    eventfd_write(wakeEvent, 1);
}

void PseudoTerminal::waitForWake(int timeoutMs) {
    pollfd wait{wakeEvent, POLLIN, 0};
    if (poll(&wait, 1, timeoutMs) > 0) {
        drainWake(wakeEvent);
    }
}

} // namespace emulator
