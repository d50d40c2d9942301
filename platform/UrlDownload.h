// Downloads an address into a local file, blocking the calling thread until the file
// is complete or the download has failed. Failures raise Exception with one of three
// texts: "URL is invalid", "Buffer length invalid, or insufficient memory", or
// "Other error: " + the reason + "\nAre you connected to internet?".
#pragma once

#include <string>

void downloadToFile(const std::string& address, const std::string& localPath);
