// A module's version information as the About box walks it: a translation table and
// string values reached by sub-block paths ("\StringFileInfo\040904E4\ProductName"),
// read from the module's version resource (VersionResource.h). Any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct FileVersionInfo {
    // "\VarFileInfo\Translation": each entry the language in its low 16 bits and the
    // code page in its high 16 bits.
    std::vector<uint32_t> translations;
    // Every string of every translation, by its sub-block path.
    std::map<std::string, std::string> strings;
};

// The version information of the module at path; nullopt when it carries none.
std::optional<FileVersionInfo> getFileVersionInfo(const std::string& path);

// The sub-block path of a string in one translation's table: translation is an entry
// of FileVersionInfo::translations, key the string's name ("ProductName").
std::string stringFileInfoPath(uint32_t translation, const std::string& key);

// The value at subBlock ("\StringFileInfo\<translation id>\<key>"); nullopt when the
// translation's table lacks it.
std::optional<std::string> queryVersionString(const FileVersionInfo& info, const std::string& subBlock);
