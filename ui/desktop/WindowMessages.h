// The window messages the main window handles itself, and the dropped-files handle
// that a drop message carries. The window turns Qt's events into these records and
// hands them to its dispatch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t WM_DEVICECHANGE = 0x0219;
constexpr uint32_t WM_DROPFILES = 0x0233;

struct TMessage {
    uint32_t Msg = 0;
    uintptr_t WParam = 0;
    intptr_t LParam = 0;
    intptr_t Result = 0;
};

// The names of one drop, as local paths in UTF-8. The drop's receiver releases it
// with DragFinish once it has read the names.
struct DropFiles {
    std::vector<std::string> names;
    int finishCount = 0;
};
using HDROP = DropFiles*;

constexpr uint32_t dropQueryCount = 0xFFFFFFFF;

// The bytes a name buffer needs for size characters, the terminating zero included:
// a character takes up to four bytes of UTF-8.
constexpr uint32_t dropBufferBytes(uint32_t size) {
    return size == 0 ? 0 : (size - 1) * 4 + 1;
}

// With index dropQueryCount: the number of names. Otherwise copies name index into
// buffer, cut to its first size - 1 characters and zero-terminated, and returns its
// length in bytes (0 for an index out of range or no buffer). The cut never falls
// inside a character's UTF-8 sequence. buffer holds dropBufferBytes(size) bytes.
uint32_t DragQueryFileA(HDROP drop, uint32_t index, char* buffer, uint32_t size);
void DragFinish(HDROP drop);
