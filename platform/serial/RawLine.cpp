/*
 * Reads the current termios settings, makes them raw with cfmakeraw, then ignores parity errors,
 * turns the receiver on and ignores the modem lines.
 */
#include "platform/serial/RawLine.h"

#include <cerrno>
#include <termios.h>

int setRawLine(int descriptor) {
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) {
        return errno;
    }
    cfmakeraw(&settings);
    settings.c_iflag |= IGNPAR;
    settings.c_cflag |= CREAD | CLOCAL;
    if (tcsetattr(descriptor, TCSANOW, &settings) != 0) {
        return errno;
    }
    return 0;
}
