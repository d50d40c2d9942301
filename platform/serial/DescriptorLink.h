// The link text that /proc gives for an open descriptor: the path of its file as the
// kernel names it (links resolved, " (deleted)" after a removed one), or a kind and a
// number for a socket, a pipe and the like.
#pragma once

#include <string>

// The link text of the entry name in the folder open at folder (a /proc/PID/fd folder),
// or the empty text when it cannot be read whole.
std::string linkTextAt(int folder, const char* name);

// The link text of one of this process's own descriptors, or the empty text.
std::string descriptorLinkText(int descriptor);
