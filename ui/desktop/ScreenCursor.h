// The screen cursor and the pumping of pending events, for handlers that work on the
// UI thread for a while (UI thread only).
#pragma once

// Shows the wait cursor over the whole application while it lives.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Handles the events that are waiting, then returns.
void processMessages();
