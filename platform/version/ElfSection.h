// Reads one named section out of an ELF file (32- or 64-bit, either byte order)
// through its section header table. Every offset and size is checked against the
// file, so a damaged or hostile file gives no section, never a crash.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

// Sections larger than this are refused rather than read.
inline constexpr std::size_t elfSectionSizeLimit = 1 << 20;

// The bytes of the first section named name; nullopt when the file is missing,
// unreadable, not ELF, damaged, or has no such section with file contents.
std::optional<std::string> readElfSection(const std::string& path, const std::string& name);
