// A module's version resource (see VersionResourceFormat.h): what getFileVersion
// and the About box read from an executable or library by its path.
#pragma once

#include "platform/version/VersionResourceFormat.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>

struct VersionResource {
    FileVersion fileVersion;
    uint16_t language = 0;
    uint16_t codePage = 0;
    std::map<std::string, std::string> strings; // "ProductName", "LegalCopyright", "Comments", ...
};

// Decodes the resource bytes; nullopt when they are short, damaged or of another layout.
std::optional<VersionResource> parseVersionResource(std::string_view bytes);

// The version resource of the ELF file at path; nullopt when the file is missing,
// unreadable, not ELF, or carries no valid resource. Any thread.
std::optional<VersionResource> readVersionResource(const std::string& path);
