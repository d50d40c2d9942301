// The file and path questions the main window asks about the firmware path (UTF-8).
#pragma once

#include <string>

// Whether path names an existing file: a directory does not count, a link counts when
// its target exists, the empty path does not exist. Never raises.
bool fileExists(const std::string& path);

// The directory part of a path: the text before its last '/', without it; the root
// keeps its '/'. A path without '/' has no directory part.
std::string extractFileDir(const std::string& path);
