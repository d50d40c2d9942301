// Downloads an address into a local file, blocking the calling thread until the file
// is complete or the download has failed. Failures raise Exception with one of three
// texts: "URL is invalid", "Buffer length invalid, or insufficient memory", or
// "Other error: " + the reason + "\nAre you connected to internet?".
//
// Only http and https addresses are fetched, also after a redirect, and an HTTP error
// status is a failure. An http(s) address is read as a browser reads it: spaces are
// percent-encoded and backslashes in its path are slashes. The bytes go into a new
// file beside localPath that replaces localPath only once the download is complete;
// after a failure no file is left at localPath. A server that does not connect within
// downloadConnectLimit, the lookup of its name included, fails the download, and so
// does one that sends nothing for a while: it is given up after downloadStallLimit at
// the latest. A name lookup still under way then ends by itself in the background.
// Each kind of download brings its own limits on size, time and speed
// (DownloadLimits). A request to end the tool (endingRequested) fails a download
// within a second, and one asked for after it at once, with "Download stopped: the
// tool is ending". Any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

constexpr std::chrono::seconds downloadConnectLimit{5};
constexpr std::chrono::seconds downloadStallLimit{5}; // at least 2 s

// What one kind of download may take. More than maxBytes fails it, whether or not the
// server says the size first ("Other error: " with libcurl's "Maximum file size
// exceeded"); so does taking longer than wholeTime, or, once averageSpeedFrom has
// passed since the start, having received less than minAverageSpeed bytes for each
// second so far ("Other error: " with libcurl's "Timeout was reached"). A zero time or
// speed sets no such limit.
struct DownloadLimits {
    std::uint64_t maxBytes = 0;
    std::chrono::milliseconds wholeTime{0};
    std::uint64_t minAverageSpeed = 0; // bytes a second
    std::chrono::milliseconds averageSpeedFrom{0};
};

void downloadToFile(const std::string& address, const std::string& localPath, const DownloadLimits& limits);

// The text a download failure is raised with, from libcurl's result code and the
// detail of its error buffer (may be empty).
std::string downloadFailureText(int curlCode, const std::string& detail);
