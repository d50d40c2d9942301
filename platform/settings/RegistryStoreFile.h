// The registry's store file: its text format, reading it whole and replacing it
// atomically. Registry.cpp gives it the registry's key and value rules.
//
// The file is text, one record a line, every name and text value written as its
// byte count, a colon and the bytes themselves, so any byte (a backslash, a line
// feed, UTF-8) survives unchanged:
//
//     VEXA Razurar registry 1
//     key 54:\SOFTWARE\VEXA Vezuzuzavir\\Initialisation\DEVARavediv
//     string 12:lastPathFile 17:/home/u/fw/a.bin
//     integer 5:count 42
//
// The first line marks the file as ours. A "key" line opens a key by its exact
// path; the value lines after it belong to that key. A file without the first
// line, with a malformed record, a value before any key, or the same key or value
// twice is not a store of ours and is never overwritten.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>

using RegistryValue = std::variant<std::string, int32_t>;
using RegistryKeyValues = std::map<std::string, RegistryValue>;
using RegistryContents = std::map<std::string, RegistryKeyValues>;

std::string formatRegistryStore(const RegistryContents& contents);
// nullopt when the text is not a store in the format above.
std::optional<RegistryContents> parseRegistryStore(const std::string& text);

enum class StoreStatus { Read, Missing, Unusable };

struct StoreReadResult {
    StoreStatus status;
    RegistryContents contents; // empty unless Read
};

// A store holds a handful of values; a larger file at its path is not one of ours.
constexpr std::size_t maxRegistryStoreSize = 1024 * 1024;

// Missing: no file at path. Unusable: it cannot be read, is not a regular file (a
// named pipe, a device, a folder, a link to one of those), is larger than
// maxRegistryStoreSize, or is not ours. Never waits: only a regular file is opened,
// and without blocking.
StoreReadResult readRegistryStore(const std::string& path);

// Writes the contents to a new file beside path, forces it to disk and renames it
// over path, creating path's folder (and its parents) first when missing. A failure
// at any step leaves the previous file as it was and returns false; so do contents
// whose text would be larger than maxRegistryStoreSize, which no read would accept.
bool replaceRegistryStore(const std::string& path, const RegistryContents& contents);

// What a change made under the store's lock asks for.
enum class StoreChange { Keep, Replace, Refuse };

// The longest wait for another tool to release the store's lock.
constexpr int storeLockTimeoutMs = 2000;

// Reads the store, lets change work on its contents (empty when the store is
// missing) and replaces it when change asks so, all under an advisory lock on the
// file path + ".lock" beside it, so that tools saving at once lose none of each
// other's values. True when change kept or replaced the store; false when the lock
// cannot be had within storeLockTimeoutMs, the store is unusable, change refuses or
// the store cannot be replaced (it is then left as it was).
bool updateRegistryStore(const std::string& path, const std::function<StoreChange(RegistryContents&)>& change);
