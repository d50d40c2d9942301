// Finding one of this process's own top-level windows by its caption and closing it,
// as the device-change handling dismisses a prompt left open. Only windows of this
// process are ever seen; another program's windows are out of reach. UI thread only.
#pragma once

#include <QString>

// Closes the first visible top-level window captioned caption and returns once the
// close has been handled (a modal box's loop then ends when control returns to it).
// False when there is no such window.
bool closeOwnWindow(const QString& caption);
