// USB device arrival and removal notifications, delivered to the window as
// WM_DEVICECHANGE records (WParam DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE,
// LParam 0) on the UI thread.
#pragma once

#include "ui/desktop/WindowMessages.h"

#include <QObject>
#include <cstdint>
#include <functional>

constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// Starts delivering notifications to deliver for as long as owner lives. False when
// the system's notifications cannot be had; nothing is delivered then.
bool registerDeviceNotifications(QObject* owner, std::function<void(TMessage& message)> deliver);
