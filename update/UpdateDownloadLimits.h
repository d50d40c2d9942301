// What each download of the update checks may take, so that no server, however slow
// or endless, fills the disk or keeps the window blocked without end.
#pragma once

#include "platform/downloads/UrlDownload.h"

#include <chrono>

// The manifests are a few hundred bytes. Each is given up, whatever the server does,
// once this time has passed since the download started: the start-up check adds at
// most this much before the window shows.
constexpr std::chrono::seconds manifestTimeLimit{10};
constexpr DownloadLimits manifestDownloadLimits{.maxBytes = 64 * 1024, .wholeTime = manifestTimeLimit};

// The large downloads must keep up at least this average speed, counted from the
// start once the grace has passed: on a slow but working line a download gets as long
// as it needs, a server that trickles is given up after the grace.
constexpr std::uint64_t slowestAverageSpeed = 16 * 1024; // bytes a second
constexpr std::chrono::seconds averageSpeedGrace{10};

// A complete firmware image is 2,048,000 bytes.
constexpr DownloadLimits firmwareDownloadLimits{.maxBytes = 4 * 1024 * 1024,
                                                .minAverageSpeed = slowestAverageSpeed,
                                                .averageSpeedFrom = averageSpeedGrace};

constexpr DownloadLimits setupDownloadLimits{.maxBytes = 64 * 1024 * 1024,
                                             .minAverageSpeed = slowestAverageSpeed,
                                             .averageSpeedFrom = averageSpeedGrace};
