#include "ui/desktop/WindowMessages.h"

#include <cstring>

namespace {

bool isContinuationByte(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

// The length in bytes of text's first maxCharacters characters that fit in maxBytes.
// A character is a lead byte with the continuation bytes after it, so a malformed
// sequence is never split either.
std::size_t wholeCharactersLength(const std::string& text, std::size_t maxCharacters, std::size_t maxBytes) {
    std::size_t end = 0;
    for (std::size_t characters = 0; characters < maxCharacters && end < text.size(); ++characters) {
        std::size_t next = end + 1;
        while (next < text.size() && isContinuationByte(text[next])) {
            ++next;
        }
        if (next > maxBytes) {
            break;
        }
        end = next;
    }
    return end;
}

} // namespace

uint32_t DragQueryFileA(HDROP drop, uint32_t index, char* buffer, uint32_t size) {
    if (index == dropQueryCount) {
        return static_cast<uint32_t>(drop->names.size());
    }
    if (index >= drop->names.size() || buffer == nullptr || size == 0) {
        return 0;
    }
    const std::string& name = drop->names[index];
    const std::size_t length = wholeCharactersLength(name, size - 1, dropBufferBytes(size) - 1);
    std::memcpy(buffer, name.data(), length);
    buffer[length] = '\0';
    return static_cast<uint32_t>(length);
}

void DragFinish(HDROP drop) {
    ++drop->finishCount;
}
