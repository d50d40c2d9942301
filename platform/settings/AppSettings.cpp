/*
 * Reads the user's overrides for the built-in addresses and certificate path. Each accessor passes
 * its value name and a compile-time default to configured, which opens settingsKey without
 * creating it in a fresh Registry and returns a non-empty string value, else the default.
 */
#include "platform/settings/AppSettings.h"

#include "platform/settings/Registry.h"

namespace AppSettings {

const std::string settingsKey = std::string("\\SOFTWARE\\VEXA Vezuzuzavir\\") + "\\Initialisation\\DEVARavediv";
const std::string lastPathFileValue = "lastPathFile";
const std::string helpAddressValue = "helpAddress";
const std::string supportMailValue = "supportMailAddress";
const std::string webAddressValue = "webAddress";
const std::string downloadHostValue = "downloadHost";
const std::string makerCertificateValue = "makerCertificate";

namespace {

// The user's value, or the built-in one when there is none to use.
std::string configured(const std::string& name, const char* builtIn) {
    try {
        Registry registry;
        // Opening with canCreate false never writes the store, so reading a setting leaves it
        // unchanged even when the key is missing.
        if (registry.openKey(settingsKey, false) && registry.valueExists(name)) {
            std::string value = registry.readString(name);
            if (!value.empty()) {
                return value;
            }
        }
    } catch (const RegistryError&) {
        // A value of another type or an unreadable store: the built-in address serves.
    }
    return builtIn;
}

} // namespace

std::string helpAddress() {
    return configured(helpAddressValue, RAZURAR_HELP_ADDRESS);
}

std::string supportMailAddress() {
    return configured(supportMailValue, RAZURAR_SUPPORT_MAIL);
}

std::string webAddress() {
    return configured(webAddressValue, RAZURAR_WEB_ADDRESS);
}

std::string downloadHost() {
    return configured(downloadHostValue, RAZURAR_DOWNLOAD_HOST);
}

std::string makerCertificatePath() {
    return configured(makerCertificateValue, RAZURAR_MAKER_CERTIFICATE);
}

} // namespace AppSettings
