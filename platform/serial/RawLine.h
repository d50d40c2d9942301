// The raw line that the instrument's byte protocol needs, as Boost.Asio's own open of
// a serial port sets it: no echo, no line editing, no translation of bytes, 8 data
// bits, the receiver on and the modem lines ignored. Speed, character size, parity and
// stop bits are set afterwards through the serial port's options.
#pragma once

// Returns 0, or the errno-style code of the failing call.
int setRawLine(int descriptor);
