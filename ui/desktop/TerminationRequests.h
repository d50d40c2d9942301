// The signals that ask the tool to end (platform/system/TerminationSignals.h),
// delivered on the UI thread.
#pragma once

#include <QObject>
#include <functional>

// Calls onRequest on the UI thread, from the event loop, each time one of the signals
// has come, for as long as owner lives. A signal that came before this call is
// delivered too. False when the signals cannot be watched; they then end the process
// as by default.
bool watchTerminationRequests(QObject* owner, std::function<void()> onRequest);
