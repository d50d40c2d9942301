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
    info.translations.push_back(uint32_t{resource->codePage} << 16 | resource->language);
    char id[9];
    std::snprintf(id, sizeof id, "%04X%04X", unsigned{resource->language}, unsigned{resource->codePage});
    for (const auto& [key, value] : resource->strings) {
        info.strings["\\StringFileInfo\\" + std::string(id) + "\\" + key] = value;
    }
    return info;
}

std::optional<std::string> queryVersionString(const FileVersionInfo& info, const std::string& subBlock) {
    const auto found = info.strings.find(subBlock);
    if (found == info.strings.end()) {
        return std::nullopt;
    }
    return found->second;
}
