// Holding a serial port for this process alone, the way Linux serial programs do.
// Opening a tty that another program has open succeeds on Linux, and both then take
// the instrument's replies; so an open port is only used once it is held here.
#pragma once

#include <functional>
#include <string>

// What opening a port for this process alone gave: the descriptor, or the reason for
// the refusal.
struct ExclusivePortOpening {
    int descriptor = -1;
    int error = 0; // errno-style code; 0 when descriptor is the held port
};

// Opens the serial device at path and takes it for this process alone:
// - close-on-exec, so that a program the tool starts (a browser, the setup program)
//   neither keeps the port nor its lock once the tool has closed it; no controlling
//   tty, and non-blocking, so that the opening never waits for a carrier;
// - a look at the tty's exclusive mode: one that another program set refuses the
//   port (only root gets this far; anyone else's open is refused by the mode itself);
// - an exclusive advisory lock (flock), which other serial programs honour;
// - the tty's exclusive mode (TIOCEXCL), so that from now on opens by anyone but root
//   fail;
// - a look through /proc for another process with the same device open (see
//   PortUsers.h), since neither the lock nor the mode stops a program that opened the
//   port first; when one has, the mode is cleared again and the port refused;
// - only then, once the port is ours, the raw line that the instrument's byte protocol
//   needs (as Boost's own open sets it).
// A refused port is left as its holder set it: its line settings and its exclusive
// mode are not touched. The refusal is EBUSY when another process holds or has the
// device open (also when the tty's exclusive mode refuses our open), else the code of
// the failing call (ENOTTY for a device that is no tty); nothing of the hold is left
// behind.
ExclusivePortOpening openPortExclusively(const std::string& path);

// Gives the hold up before the descriptor is closed. The lock goes with the
// descriptor anyway; the tty's exclusive mode, which we set, would outlive it on a
// pseudo-terminal.
void releasePortExclusively(int descriptor);

// Gives the hold up and closes a descriptor that no serial port object has taken.
void closeHeldPort(int descriptor);

// The points between the steps of taking a port at which a test may act, as another
// program would at that moment.
enum class PortTakingStep { exclusiveModeSet, othersLookedAt };
using PortTakingHook = std::function<void(PortTakingStep)>;
// For tests only: installs the hook called on the opening thread at each such point;
// returns the previous one. None is installed otherwise.
PortTakingHook setPortTakingHook(PortTakingHook hook);
