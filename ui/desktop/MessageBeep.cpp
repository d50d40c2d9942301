#include "ui/desktop/MessageBeep.h"

#include <QApplication>
#include <utility>

namespace {
BeepHook& beepHook() {
    static BeepHook hook;
    return hook;
}
} // namespace

BeepHook setBeepHook(BeepHook hook) {
    return std::exchange(beepHook(), std::move(hook));
}

void MessageBeep(uint32_t type) {
    if (const BeepHook& hook = beepHook()) {
        hook(type);
        return;
    }
    QApplication::beep();
}
