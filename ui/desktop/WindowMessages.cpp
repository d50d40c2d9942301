#include "ui/desktop/WindowMessages.h"

#include <algorithm>
#include <cstring>

uint32_t DragQueryFileA(HDROP drop, uint32_t index, char* buffer, uint32_t size) {
    if (index == dropQueryCount) {
        return static_cast<uint32_t>(drop->names.size());
    }
    if (index >= drop->names.size() || buffer == nullptr || size == 0) {
        return 0;
    }
    const std::string& name = drop->names[index];
    const size_t length = std::min<size_t>(name.size(), size - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

void DragFinish(HDROP drop) {
    ++drop->finishCount;
}
