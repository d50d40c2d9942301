/*
 * Picks one tcflush queue from the two flags: both give TCIOFLUSH, and neither does nothing and
 * reports success.
 */
#include "platform/serial/SerialPurge.h"

#include <cerrno>
#include <termios.h>

int purgeSerialBuffers(int descriptor, bool receive, bool transmit) {
    if (!receive && !transmit) {
        return 0;
    }
    const int queue = receive && transmit ? TCIOFLUSH : (receive ? TCIFLUSH : TCOFLUSH);
    if (tcflush(descriptor, queue) != 0) {
        return errno;
    }
    return 0;
}
