#include "ui/desktop/ThemeSound.h"

#include <canberra.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// ALSA's devices; each sound card has its control device controlC<n> here.
constexpr const char* soundDeviceFolder = "/dev/snd";
constexpr const char* soundCardControlPrefix = "controlC";
// libcanberra's driver for a sound server (PulseAudio, or PipeWire in its place).
constexpr const char* soundServerDriver = "pulse";

bool hasSoundCard() {
    std::error_code error;
    std::filesystem::directory_iterator entry(soundDeviceFolder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (entry->path().filename().string().starts_with(soundCardControlPrefix)) {
            return true;
        }
    }
    return false;
}

// One context for the process, made on first use. It is never destroyed: a sound
// may still be playing when the tool ends.
//
// Without a sound card, libcanberra's fallback to ALSA only searches for one: it
// tries the devices of every card number, dozens of opens that fail, and the sound
// still cannot play. Under umockdev's preload library (the demo and the tests
// run the tool under it) each failed open of a device takes a slot of a fixed-size
// table for good, and the first sound ends the process. So where there is no card,
// the sounds go to a sound server only; where none takes them, the bell rings. A
// driver named in CANBERRA_DRIVER stays the user's choice.
ca_context* soundContext() {
    static ca_context* const context = [] {
        ca_context* made = nullptr;
        if (ca_context_create(&made) != CA_SUCCESS) {
            return static_cast<ca_context*>(nullptr);
        }
        if (std::getenv("CANBERRA_DRIVER") == nullptr && !hasSoundCard()) {
            ca_context_set_driver(made, soundServerDriver);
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
