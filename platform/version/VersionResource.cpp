/*
 * Decodes a version resource kept in an ELF section: a fixed little-endian header (signature,
 * layout, file version, language, code page, string count), then that many length-prefixed key and
 * value strings. ByteReader walks the bytes with a cursor that only moves forward and never passes
 * the end, so any short field ends decoding with nullopt.
 */
#include "platform/version/VersionResource.h"

#include "platform/version/ElfSection.h"

namespace {

class ByteReader {
public:
    explicit ByteReader(std::string_view bytes) : bytes(bytes) {}

    // Little-endian: bytes 04 03 02 01 give 0x01020304. Because at never exceeds the size,
    // bytes.size() - at cannot wrap.
    bool number(std::size_t width, uint32_t& value) {
        if (bytes.size() - at < width) {
            return false;
        }
        value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            value |= uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
        }
        at += width;
        return true;
    }

    // A 2-byte length, then that many bytes taken as they are, with no terminator; a length of 0
    // gives an empty string.
    bool text(std::string& value) {
        uint32_t length = 0;
        if (!number(2, length) || bytes.size() - at < length) {
            return false;
        }
        value.assign(bytes.substr(at, length));
        at += length;
        return true;
    }

private:
    std::string_view bytes;
    std::size_t at = 0;
};

} // namespace

std::optional<VersionResource> parseVersionResource(std::string_view bytes) {
    ByteReader reader(bytes);
    uint32_t signature = 0;
    uint32_t layout = 0;
    uint32_t high = 0;
    uint32_t low = 0;
    uint32_t language = 0;
    uint32_t codePage = 0;
    uint32_t count = 0;
    if (!reader.number(4, signature) || signature != versionResourceSignature || !reader.number(4, layout) ||
        layout != versionResourceLayout || !reader.number(4, high) || !reader.number(4, low) ||
        !reader.number(2, language) || !reader.number(2, codePage) || !reader.number(2, count)) {
        return std::nullopt;
    }
    VersionResource resource;
    // Each 32-bit half carries two 16-bit parts, high part first: high 0x00010002 and low
    // 0x00030004 give 1, 2, 3, 4.
    resource.fileVersion = {static_cast<uint16_t>(high >> 16), static_cast<uint16_t>(high & 0xFFFF),
                            static_cast<uint16_t>(low >> 16), static_cast<uint16_t>(low & 0xFFFF)};
    resource.language = static_cast<uint16_t>(language);
    resource.codePage = static_cast<uint16_t>(codePage);
    // count came from 2 bytes, so at most 65535 pairs are read. One truncated pair discards the
    // whole resource.
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::string value;
        if (!reader.text(key) || !reader.text(value)) {
            return std::nullopt;
        }
        resource.strings.emplace(std::move(key), std::move(value));
    }
    return resource;
}

std::optional<VersionResource> readVersionResource(const std::string& path) {
    // A missing section and a malformed one both give nullopt.
    const std::optional<std::string> section = readElfSection(path, std::string(versionResourceSectionName));
    if (!section) {
        return std::nullopt;
    }
    return parseVersionResource(*section);
}
