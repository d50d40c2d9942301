/*
 * Builds the line first so that the text and its line feed reach write together. It loops on
 * partial writes and retries interrupted ones.
 */
#include "platform/system/DebugOutput.h"

#include <cerrno>
#include <string>
#include <unistd.h>

void OutputDebugStringA(const char* text) {
    std::string line;
    try {
        line = std::string(text != nullptr ? text : "") + '\n';
    } catch (...) {
        return;
    }
    const char* next = line.data();
    size_t left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, next, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        next += written;
        left -= static_cast<size_t>(written);
    }
}
