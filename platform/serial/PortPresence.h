// Whether the device behind an open serial port is still there. An unplugged USB
// serial device leaves its descriptors open but hung up: every call on them answers
// an I/O error, and its device node is removed.
#pragma once

// True for the errors by which a serial device says it has been unplugged: EIO, ENXIO
// and ENODEV.
bool errorMeansDeviceGone(int code);

// True when the descriptor's device is gone: asking for its line settings fails with
// EIO, ENXIO, ENODEV (or EBADF, no descriptor at all), or its device node no longer
// exists. False for a working port, and for a failure that says nothing of the device.
bool portDeviceGone(int descriptor);
