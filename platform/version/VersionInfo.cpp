/*
 * Turns a parsed version resource into the shape the About box queries: one translation, with each
 * string stored under its full sub-block path so that a lookup is a single map search.
 */
#include "platform/version/VersionInfo.h"

#include "platform/version/VersionResource.h"

#include <cstdio>

std::optional<FileVersionInfo> getFileVersionInfo(const std::string& path) {
    const std::optional<VersionResource> resource = readVersionResource(path);
    if (!resource) {
        return std::nullopt;
    }
    // The resource holds one string table, under its one translation.
    FileVersionInfo info;
    // Code page in the high half, language in the low: language 0x0409 with code page 0x04E4 gives
    // 0x04E40409.
    const uint32_t translation = uint32_t{resource->codePage} << 16 | resource->language;
    info.translations.push_back(translation);
    for (const auto& [key, value] : resource->strings) {
        info.strings[stringFileInfoPath(translation, key)] = value;
    }
    return info;
}

std::string stringFileInfoPath(uint32_t translation, const std::string& key) {
    // The language, then the code page, as eight hex digits: "\StringFileInfo\040904E4\...".
    char id[9];
    // Eight hex digits plus the terminator fill id exactly; 0x04E40409 prints as 040904E4.
    std::snprintf(id, sizeof id, "%04X%04X", unsigned(translation & 0xFFFF), unsigned(translation >> 16));
    return "\\StringFileInfo\\" + std::string(id) + "\\" + key;
}

std::optional<std::string> queryVersionString(const FileVersionInfo& info, const std::string& subBlock) {
    // The whole path must match exactly, case included.
    const auto found = info.strings.find(subBlock);
    if (found == info.strings.end()) {
        return std::nullopt;
    }
    return found->second;
}
