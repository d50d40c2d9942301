// Discarding what waits in a serial port's buffers (tcflush on the descriptor).
#pragma once

// Discards the data received but not read (receive) and/or written but not sent
// (transmit). Returns 0 on success, else the system's error code (errno).
int purgeSerialBuffers(int descriptor, bool receive, bool transmit);
