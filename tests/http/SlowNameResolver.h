// A name service that is slow for one host name, as a slow or unreachable DNS server
// is. Linking SlowNameResolver.cpp into a program gives it a getaddrinfo of its own,
// found before the C library's (and a sanitizer's) by every caller, libcurl's resolver
// thread included: for slowHostName it answers "no such name" only after slowNameDelay,
// every other name goes on to the system's getaddrinfo.
#pragma once

#include <chrono>

namespace testhttp {

// Under .invalid, which no real name service knows.
inline constexpr const char* slowHostName = "slow-name.invalid";

// Far past every download limit, so that a download that waits for the answer shows.
inline constexpr std::chrono::seconds slowNameDelay{30};

} // namespace testhttp
