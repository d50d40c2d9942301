// The layout of a module's version resource: the file version and a string
// table under one translation, kept in its own ELF section. A build step
// (cmake/VersionResource.cmake) compiles encodeVersionResource into the module;
// readVersionResource (VersionResource.h) finds and decodes it.
//
// Bytes, every number little-endian:
//   u32 signature 0xFEEF04BD, u32 layout version 1,
//   u32 file version high (major << 16 | minor), u32 file version low (release << 16 | build),
//   u16 language, u16 code page, u16 string count,
//   then per string: u16 key length, key bytes, u16 value length, value bytes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string_view>

// A macro because the section attribute takes only a string literal.
#define RAZURAR_VERSION_RESOURCE_SECTION ".vexa_version"
inline constexpr std::string_view versionResourceSectionName = RAZURAR_VERSION_RESOURCE_SECTION;
inline constexpr uint32_t versionResourceSignature = 0xFEEF04BD;
inline constexpr uint32_t versionResourceLayout = 1;
inline constexpr std::size_t versionResourceHeaderSize = 22;

struct FileVersion {
    uint16_t major = 0;
    uint16_t minor = 0;
    uint16_t release = 0;
    uint16_t build = 0;
};

struct VersionStringEntry {
    std::string_view key;
    std::string_view value;
};

constexpr std::size_t versionResourceSize(std::span<const VersionStringEntry> strings) {
    std::size_t size = versionResourceHeaderSize;
    for (const VersionStringEntry& entry : strings) {
        size += 2 + entry.key.size() + 2 + entry.value.size();
    }
    return size;
}

// Compile-time encoder; a text longer than 65535 bytes or more than 65535
// strings stops the build.
template <std::size_t size>
constexpr std::array<unsigned char, size> encodeVersionResource(const FileVersion& version, uint16_t language,
                                                                uint16_t codePage,
                                                                std::span<const VersionStringEntry> strings) {
    std::array<unsigned char, size> bytes{};
    std::size_t at = 0;
    const auto put16 = [&](std::size_t value) {
        if (value > 0xFFFF) {
            throw std::length_error("version resource field above 65535");
        }
        bytes[at++] = static_cast<unsigned char>(value & 0xFF);
        bytes[at++] = static_cast<unsigned char>(value >> 8);
    };
    const auto put32 = [&](uint32_t value) {
        put16(value & 0xFFFF);
        put16(value >> 16);
    };
    const auto putText = [&](std::string_view text) {
        put16(text.size());
        for (char c : text) {
            bytes[at++] = static_cast<unsigned char>(c);
        }
    };
    put32(versionResourceSignature);
    put32(versionResourceLayout);
    put32(uint32_t{version.major} << 16 | version.minor);
    put32(uint32_t{version.release} << 16 | version.build);
    put16(language);
    put16(codePage);
    put16(strings.size());
    for (const VersionStringEntry& entry : strings) {
        putText(entry.key);
        putText(entry.value);
    }
    if (at != size) {
        throw std::length_error("version resource size mismatch");
    }
    return bytes;
}
