// USB device arrival and removal notifications, delivered to the window as
// WM_DEVICECHANGE records (WParam DBT_DEVICEARRIVAL or DBT_DEVICEREMOVECOMPLETE,
// LParam 0) on the UI thread.
//
// They come from the device manager's monitor (platform/devices/UdevMonitor.h): one arrival
// per plugged USB device, given once its serial port exists, or after settleTime for
// a device that gets none; one removal per unplugged device, once its port is gone
// (platform/devices/PlugEventMapper.h says how the events are mapped).
#pragma once

#include "ui/desktop/WindowMessages.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>

constexpr uintptr_t DBT_DEVICEARRIVAL = 0x8000;
constexpr uintptr_t DBT_DEVICEREMOVECOMPLETE = 0x8004;

// How long a plugged USB device's arrival waits for its serial port to appear.
constexpr std::chrono::milliseconds plugSettleTime{1000};

// Starts delivering notifications to deliver for as long as owner lives. False when
// the system's notifications cannot be had; nothing is delivered then.
//
// deliver runs on the UI thread straight from the event loop, and again from inside
// itself when it pumps events: a notification that comes meanwhile is delivered
// then, not queued, so the receiver decides whether to drop it.
bool registerDeviceNotifications(QObject* owner, std::function<void(TMessage& message)> deliver,
                                 std::chrono::milliseconds settleTime = plugSettleTime);
