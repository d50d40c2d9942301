#include "tests/link/FailingTermios.h"

#include <atomic>
#include <cerrno>
#include <dlfcn.h>
#include <termios.h>

namespace {

std::atomic<int> baudRateError{0};
std::atomic<int> purgeError{0};

template <typename Function> Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

namespace linktest {

void failNextBaudRateSetting(int error) {
    baudRateError = error;
}

void failPurges(int error) {
    purgeError = error;
}

} // namespace linktest

extern "C" int tcsetattr(int descriptor, int when, const termios* settings) {
    if (settings != nullptr && cfgetospeed(settings) == B115200) {
        if (const int error = baudRateError.exchange(0)) {
            errno = error;
            return -1;
        }
    }
    static const auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
    return real(descriptor, when, settings);
}

extern "C" int tcflush(int descriptor, int queue) {
    if (const int error = purgeError.load()) {
        errno = error;
        return -1;
    }
    static const auto real = next<int (*)(int, int)>("tcflush");
    return real(descriptor, queue);
}
