// The system's message beep. The codes in use are 0xFFFFFFFF (the simple beep) and
// 0x10 (the critical-stop sound); on this desktop both ring the bell.
#pragma once

#include <cstdint>
#include <functional>

constexpr uint32_t MB_SIMPLEBEEP = 0xFFFFFFFF;
constexpr uint32_t MB_ICONHAND = 0x10;

void MessageBeep(uint32_t type);

// Tests observe the requested sound in place of the bell. Returns the previous hook.
using BeepHook = std::function<void(uint32_t type)>;
BeepHook setBeepHook(BeepHook hook);
