/*
 * Opens targets through QDesktopServices unless a hook is installed, in which case the hook takes
 * its place.
 */
#include "ui/desktop/DefaultHandler.h"

#include <QDesktopServices>

namespace {

OpenHook& openHook() {
    static OpenHook hook;
    return hook;
}

} // namespace

bool openInDefaultHandler(const QUrl& target) {
    if (const OpenHook& hook = openHook()) {
        return hook(target);
    }
    return QDesktopServices::openUrl(target);
}

OpenHook setOpenHook(OpenHook hook) {
    // The hook is a function-local static, so it exists before first use; setting an empty hook
    // restores the desktop.
    OpenHook previous = std::move(openHook());
    openHook() = std::move(hook);
    return previous;
}
