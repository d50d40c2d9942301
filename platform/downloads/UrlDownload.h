// Downloads an address into a local file, blocking the calling thread until the file
// is complete or the download has failed. Failures raise Exception with one of three
// texts: "URL is invalid", "Buffer length invalid, or insufficient memory", or
// "Other error: " + the reason + "\nAre you connected to internet?".
//
// Only http and https addresses are fetched, also after a redirect, and an HTTP error
// status is a failure. The bytes go into a new file beside localPath that replaces
// localPath only once the download is complete; after a failure no file is left at
// localPath. A server that does not connect within downloadConnectLimit fails the
// download, and so does one that sends nothing for a while: it is given up after
// downloadStallLimit at the latest. Any thread.
#pragma once

#include <chrono>
#include <string>

constexpr std::chrono::seconds downloadConnectLimit{5};
constexpr std::chrono::seconds downloadStallLimit{5}; // at least 2 s

void downloadToFile(const std::string& address, const std::string& localPath);

// The text a download failure is raised with, from libcurl's result code and the
// detail of its error buffer (may be empty).
std::string downloadFailureText(int curlCode, const std::string& detail);
