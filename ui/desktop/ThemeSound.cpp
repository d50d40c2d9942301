#include "ui/desktop/ThemeSound.h"

#include <canberra.h>

namespace {

// One context for the process, made on first use. It is never destroyed: a sound
// may still be playing when the tool ends.
ca_context* soundContext() {
    static ca_context* const context = [] {
        ca_context* made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) {
            return static_cast<ca_context*>(nullptr);
        }
        ca_context_change_props(made, CA_PROP_APPLICATION_NAME, "VEXA Razurar", nullptr);
        return made;
    }();
    return context;
}

} // namespace

bool playThemeSound(const char* eventId) {
    ca_context* context = soundContext();
    return context != nullptr && ca_context_play(context, 0, CA_PROP_EVENT_ID, eventId, nullptr) == CA_SUCCESS;
}
