/*
 * Plays a beep code as an event sound from the theme and rings the bell when no sound plays. Hooks
 * let tests replace either the whole beep or each output separately.
 */
#include "ui/desktop/MessageBeep.h"

#include "ui/desktop/ThemeSound.h"

#include <QApplication>
#include <utility>

namespace {
BeepHook& beepHook() {
    static BeepHook hook;
    return hook;
}

SoundOutput& soundOutput() {
    static SoundOutput output;
    return output;
}
} // namespace

BeepHook setBeepHook(BeepHook hook) {
    return std::exchange(beepHook(), std::move(hook));
}

SoundOutput setSoundOutput(SoundOutput output) {
    return std::exchange(soundOutput(), std::move(output));
}

const char* soundEventId(uint32_t type) {
    return type == MB_ICONHAND ? "dialog-error" : "complete";
}

void MessageBeep(uint32_t type) {
    if (const BeepHook& hook = beepHook()) {
        hook(type);
        return;
    }
    const SoundOutput& output = soundOutput();
    const char* eventId = soundEventId(type);
    // An installed playEvent takes the theme player's place entirely. When whichever one runs
    // returns false, the bell rings instead, using an installed ringBell before
    // QApplication::beep.
    if (output.playEvent ? output.playEvent(eventId) : playThemeSound(eventId)) {
        return;
    }
    if (output.ringBell) {
        output.ringBell();
    } else {
        QApplication::beep();
    }
}
