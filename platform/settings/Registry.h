// The current user's registry, kept in a store file in the user's configuration
// folder ($XDG_CONFIG_HOME, by default ~/.config). Keys are held by their path text
// exactly as the caller builds it; values are typed, so a string value differs from
// a value of another type. Every write replaces the store file atomically, so a crash
// or a full disk never loses what was stored before, and holds the store's lock
// around its read-change-rewrite, so that two tools saving at once lose nothing. A
// store path that holds no regular file of a sane size (a named pipe, a device, a
// huge file) is unusable: it is never waited on nor read whole, and never replaced. Errors carry the registry
// layer's French texts, naming the value. UI thread only. The store's text format
// is described in RegistryStoreFile.h; a file there that is not a store of ours is
// never overwritten (opening a key fails, and so does every write).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

class RegistryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Registry {
public:
    // Works on the store file at storePath (defaultStorePath() unless told otherwise).
    explicit Registry(std::string storePath = defaultStorePath());
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // $XDG_CONFIG_HOME (or ~/.config) + "/VEXA Razurar/registry".
    static std::string defaultStorePath();

    // Opens the key; with canCreate, creates it when missing. False when it does not
    // exist (and may not be created) or the store cannot be read.
    bool openKey(const std::string& keyPath, bool canCreate);
    void closeKey();

    bool valueExists(const std::string& name) const;
    // Throws RegistryError "Type de données incorrect pour '<name>'" when the value is
    // not a string, "Echec à l'obtention des données pour '<name>'" when it cannot be read.
    std::string readString(const std::string& name) const;
    // Throws RegistryError "Echec à la définition des données pour '<name>'" when no key
    // is open, the store cannot be written, or the value would make it larger than a
    // read accepts; the store then stays as it was.
    void writeString(const std::string& name, const std::string& value);
    // A value of another type (tests and other tools write these).
    void writeInteger(const std::string& name, int32_t value);

private:
    struct State;
    std::unique_ptr<State> state;
};
