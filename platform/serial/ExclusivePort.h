// Holding a serial port for this process alone, the way Linux serial programs do.
// Opening a tty that another program has open succeeds on Linux, and both then take
// the instrument's replies; so an open port is only used once it is held here.
#pragma once

// Takes the open port's descriptor for this process alone:
// - close-on-exec, so that a program the tool starts (a browser, the setup program)
//   neither keeps the port nor its lock once the tool has closed it;
// - an exclusive advisory lock (flock), which other serial programs honour;
// - the tty's exclusive mode (TIOCEXCL), so that later opens by anyone but root fail;
// - a look through /proc for another process with the same device open, as far as
//   the entries can be read, since neither of the above stops a program that opened
//   the port first without a lock, nor one running as root.
// Returns 0 when the port is held, else the errno-style code of the refusal: EBUSY
// when another process holds or has the device open. On a refusal the caller closes
// the descriptor; nothing of the hold is left behind.
int holdPortExclusively(int descriptor);

// Gives the hold up before the descriptor is closed. The lock goes with the
// descriptor anyway; the tty's exclusive mode would outlive it on a pseudo-terminal.
void releasePortExclusively(int descriptor);
