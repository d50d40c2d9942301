// The system's message beep. The codes in use are 0xFFFFFFFF (the simple beep, after
// a successful run) and 0x10 (the critical-stop sound, after a failed one). They
// sound different, so that an operator working by ear can tell a failed run: each
// plays its own event sound of the desktop's theme, and the bell rings where no sound
// can be played.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint32_t MB_SIMPLEBEEP = 0xFFFFFFFF;
constexpr uint32_t MB_ICONHAND = 0x10;

void MessageBeep(uint32_t type);

// The theme's event id for a code: "dialog-error" for the critical stop, "complete"
// for the simple beep and any other code.
const char* soundEventId(uint32_t type);

// Tests observe the requested sound in place of the bell. Returns the previous hook.
using BeepHook = std::function<void(uint32_t type)>;
BeepHook setBeepHook(BeepHook hook);

// Where the sounds go: the theme's event sounds (false when none could be played) and
// the bell. Tests put their own output in place of the desktop's; an empty member
// keeps the desktop's. Returns the previous output.
struct SoundOutput {
    std::function<bool(const char* eventId)> playEvent;
    std::function<void()> ringBell;
};
SoundOutput setSoundOutput(SoundOutput output);
