/*
 * Hands out port snapshots from a replaceable source kept in a function-local static; while no
 * source is installed, the sysfs reader under sysfsRoot() is used.
 */
#include "platform/serial/PortList.h"

#include "platform/serial/SysfsPortList.h"

namespace {

PortListSource& installedSource() {
    static PortListSource source;
    return source;
}

} // namespace

std::optional<PortSnapshot> takePortSnapshot() {
    const PortListSource& source = installedSource();
    if (source) {
        return source();
    }
    return readSysfsPorts(sysfsRoot());
}

PortListSource setPortListSource(PortListSource source) {
    PortListSource previous = std::move(installedSource());
    installedSource() = std::move(source);
    return previous;
}
