/*
 * Keeps named keys of typed values in a store file handled by RegistryStoreFile. A Registry
 * remembers only the store path and the open key's name; every read loads the store afresh, and
 * every write goes through updateRegistryStore with a change callback. openKey must succeed before
 * values are read or written, and failures are raised as RegistryError with texts that quote the
 * value's name.
 */
#include "platform/settings/Registry.h"

#include "platform/settings/RegistryStoreFile.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace {

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

RegistryError setFailed(const std::string& name) {
    return RegistryError("Echec à la définition des données pour " + quoted(name));
}

RegistryError getFailed(const std::string& name) {
    return RegistryError("Echec à l'obtention des données pour " + quoted(name));
}

RegistryError wrongType(const std::string& name) {
    return RegistryError("Type de données incorrect pour " + quoted(name));
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') {
        return home;
    }
    const passwd* entry = ::getpwuid(::getuid());
    // With no HOME and no password entry the folder is empty, so the default store falls under
    // /.config.
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

} // namespace

struct Registry::State {
    std::string storePath;
    std::optional<std::string> openKeyPath;

    // The open key's values as the store holds them now; nullopt when no key is
    // open, the store cannot be read or the key has gone.
    std::optional<RegistryKeyValues> openKeyValues() const {
        if (!openKeyPath) {
            return std::nullopt;
        }
        StoreReadResult store = readRegistryStore(storePath);
        if (store.status != StoreStatus::Read) {
            return std::nullopt;
        }
        const auto key = store.contents.find(*openKeyPath);
        if (key == store.contents.end()) {
            return std::nullopt;
        }
        // store is a local copy, so the key's values can be moved out of it.
        return std::move(key->second);
    }

    void write(const std::string& name, RegistryValue value) const {
        if (!openKeyPath) {
            throw setFailed(name);
        }
        const bool written = updateRegistryStore(storePath, [&](RegistryContents& contents) {
            const auto key = contents.find(*openKeyPath);
            if (key == contents.end()) {
                // A key that has gone since it was opened is refused here, never recreated by a
                // write.
                return StoreChange::Refuse;
            }
            // operator[] adds the value, or replaces one of either type under the same name.
            key->second[name] = std::move(value);
            return StoreChange::Replace;
        });
        if (!written) {
            throw setFailed(name);
        }
    }
};

Registry::Registry(std::string storePath) : state(std::make_unique<State>()) {
    state->storePath = std::move(storePath);
}

Registry::~Registry() = default;

std::string Registry::defaultStorePath() {
    // A relative $XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (configHome != nullptr && configHome[0] == '/') {
        folder = configHome;
    } else {
        folder = homeFolder() + "/.config";
    }
    return folder + "/VEXA Razurar/registry";
}

bool Registry::openKey(const std::string& keyPath, bool canCreate) {
    // The previous key is forgotten first, so a failed open leaves no key open.
    state->openKeyPath.reset();
    const StoreReadResult store = readRegistryStore(state->storePath);
    // Only an unusable store fails at once; any other status goes on with the contents the result
    // carries.
    if (store.status == StoreStatus::Unusable) {
        return false;
    }
    if (store.contents.count(keyPath) == 0) {
        if (!canCreate) {
            return false;
        }
        // Looked at again under the lock: another tool may have created it meanwhile.
        const bool created = updateRegistryStore(state->storePath, [&keyPath](RegistryContents& contents) {
            // try_emplace adds an empty key only when none exists, and Keep then leaves the store
            // as it is.
            return contents.try_emplace(keyPath).second ? StoreChange::Replace : StoreChange::Keep;
        });
        if (!created) {
            return false;
        }
    }
    state->openKeyPath = keyPath;
    return true;
}

void Registry::closeKey() {
    state->openKeyPath.reset();
}

bool Registry::valueExists(const std::string& name) const {
    const std::optional<RegistryKeyValues> values = state->openKeyValues();
    // Any failure to load the key reads as the value being absent.
    return values && values->count(name) != 0;
}

std::string Registry::readString(const std::string& name) const {
    const std::optional<RegistryKeyValues> values = state->openKeyValues();
    if (!values) {
        throw getFailed(name);
    }
    const auto value = values->find(name);
    if (value == values->end()) {
        throw getFailed(name);
    }
    if (const auto* text = std::get_if<std::string>(&value->second)) {
        return *text;
    }
    // A value stored as an integer is refused here, not converted.
    throw wrongType(name);
}

void Registry::writeString(const std::string& name, const std::string& value) {
    state->write(name, value);
}

void Registry::writeInteger(const std::string& name, int32_t value) {
    state->write(name, value);
}
