// An event sound of the desktop's sound theme, played through libcanberra (the
// sound server when there is one, else the sound card directly; on a machine
// without a sound card, only a sound server).
#pragma once

// Starts the theme's sound for eventId (a freedesktop sound-naming id such as
// "complete" or "dialog-error") and returns at once; false when no sound could be
// played: no sound card or server, sounds turned off, or no such sound in the theme. UI thread.
bool playThemeSound(const char* eventId);
