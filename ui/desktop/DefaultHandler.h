// Opens an address, a mail link or a local file in the desktop's default handler
// (xdg-open through QDesktopServices), as the shell's "open" verb does. UI thread.
//
// Tests record what would be opened through setOpenHook instead of starting a program.
#pragma once

#include <QUrl>
#include <functional>

// True when the handler was started.
bool openInDefaultHandler(const QUrl& target);

// Replaces the desktop's handler by hook; returns the previous one. Empty = the desktop.
using OpenHook = std::function<bool(const QUrl& target)>;
OpenHook setOpenHook(OpenHook hook);
