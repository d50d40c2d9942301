// How a download address is read before it is fetched: as the desktop's browsers read
// an address typed by hand, through libcurl's own URL parser.
#pragma once

#include <string>

// For an http or https address that libcurl's URL parser takes once spaces are
// allowed: the same address with its spaces percent-encoded (in the query libcurl
// writes them as "+"), bytes above 127 percent-encoded, and the backslashes in its
// path read as slashes (so "a\..\b" comes out as "b"). Its scheme, host, port and user
// stay as they are. Any other address comes back unchanged, for libcurl to fetch or
// refuse as it stands.
std::string addressToFetch(const std::string& address);
