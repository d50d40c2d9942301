/*
 * Tells a hung-up serial device from a working one, first by the error of asking for its line
 * settings, then by the mark the kernel adds to a removed node's link.
 */
#include "platform/serial/PortPresence.h"
#include "platform/serial/DescriptorLink.h"

#include <cerrno>
#include <string>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

// The kernel marks the link of a descriptor whose file was removed this way.
constexpr std::string_view removedMark = " (deleted)";

bool deviceNodeRemoved(int descriptor) {
    const std::string text = descriptorLinkText(descriptor);
    // The size test needs a name before the mark, so empty text from an unreadable link never
    // counts as removed.
    return text.size() > removedMark.size() && text.substr(text.size() - removedMark.size()) == removedMark;
}

} // namespace

bool errorMeansDeviceGone(int code) {
    return code == EIO || code == ENXIO || code == ENODEV;
}

bool portDeviceGone(int descriptor) {
    termios settings{};
    if (tcgetattr(descriptor, &settings) != 0) {
        return errorMeansDeviceGone(errno) || errno == EBADF;
    }
    return deviceNodeRemoved(descriptor);
}
