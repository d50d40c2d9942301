/*
 * Finds, in a PE32 or PE32+ image, the checksum field, the security entry of the data directory
 * and the certificate table that entry names, then cuts out the table's one Authenticode entry.
 * readPeLayout runs first, and readAuthenticodeEntry checks the table that the layout reports.
 * Each size check before a read keeps the later littleEndian calls inside the bytes read.
 */
#include "platform/signatures/PeImage.h"

namespace {

constexpr uint64_t dosHeaderSize = 64;
constexpr uint64_t peHeaderPointerOffset = 0x3C;
constexpr uint64_t coffHeaderSize = 20;
constexpr uint64_t optionalHeaderSizeOffset = 16; // in the COFF header
constexpr uint16_t magicPe32 = 0x10B;
constexpr uint16_t magicPe32Plus = 0x20B;
constexpr uint64_t checksumFieldOffset = 64; // in the optional header, both kinds
constexpr uint64_t securityDirectoryIndex = 4;
constexpr uint64_t directoryEntrySize = 8;
constexpr uint64_t certificateEntryHeaderSize = 8;
constexpr uint16_t certificateRevision2 = 0x0200;
constexpr uint16_t certificateTypePkcsSignedData = 0x0002;
// Far more than a signature with its chain and a time stamp needs; bounds the memory
// a hostile file can ask for.
constexpr uint64_t certificateTableLimit = 4 << 20;

// Least significant byte first, built from the last byte down: bytes 3C 00 00 00 give 0x3C. The
// caller must hold at least at + width bytes.
uint64_t littleEndian(const std::string& bytes, std::size_t at, std::size_t width) {
    uint64_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

} // namespace

std::optional<PeLayout> readPeLayout(const RegularFileReader& file) {
    PeLayout layout;
    layout.fileSize = file.size();

    std::string dos;
    if (layout.fileSize < dosHeaderSize || !file.readAt(0, dosHeaderSize, dos) ||
        dos.compare(0, 2, "MZ") != 0) {
        return std::nullopt;
    }
    const uint64_t peHeader = littleEndian(dos, peHeaderPointerOffset, 4);
    // The 4-byte PE signature and the 20-byte COFF header come before the optional header, so one
    // read covers both plus the optional header's 2-byte magic.
    const uint64_t optionalHeader = peHeader + 4 + coffHeaderSize;
    std::string fileHeader;
    if (optionalHeader + 2 > layout.fileSize || !file.readAt(peHeader, 4 + coffHeaderSize + 2, fileHeader) ||
        fileHeader.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
        return std::nullopt;
    }
    const uint64_t optionalHeaderSize = littleEndian(fileHeader, 4 + optionalHeaderSizeOffset, 2);
    const auto magic = static_cast<uint16_t>(littleEndian(fileHeader, 4 + coffHeaderSize, 2));
    if (magic != magicPe32 && magic != magicPe32Plus) {
        return std::nullopt;
    }
    // The security entry follows the directory count and four 8-byte entries: 92+4+32 = 128 for
    // PE32 and 108+4+32 = 144 for PE32+. So the optional header needs at least 136 or 152 bytes,
    // and a directory count above 4.
    const uint64_t directoryCountOffset = magic == magicPe32 ? 92 : 108;
    const uint64_t securityEntry =
        directoryCountOffset + 4 + securityDirectoryIndex * directoryEntrySize; // in the optional header
    std::string header;
    if (optionalHeaderSize < securityEntry + directoryEntrySize ||
        optionalHeader + optionalHeaderSize > layout.fileSize ||
        !file.readAt(optionalHeader, optionalHeaderSize, header) ||
        littleEndian(header, directoryCountOffset, 4) <= securityDirectoryIndex) {
        return std::nullopt;
    }
    layout.checksumOffset = optionalHeader + checksumFieldOffset;
    layout.securityEntryOffset = optionalHeader + securityEntry;
    layout.certificateTableOffset = littleEndian(header, securityEntry, 4);
    layout.certificateTableSize = littleEndian(header, securityEntry + 4, 4);
    return layout;
}

std::optional<std::string> readAuthenticodeEntry(const RegularFileReader& file, const PeLayout& layout) {
    const uint64_t offset = layout.certificateTableOffset;
    const uint64_t size = layout.certificateTableSize;
    // Both fields came from 32 bits, so offset + size cannot overflow. The table must end exactly
    // at the end of the file.
    if (offset < layout.securityEntryOffset + directoryEntrySize || offset % 8 != 0 ||
        size <= certificateEntryHeaderSize || size > certificateTableLimit ||
        offset + size != layout.fileSize) {
        return std::nullopt;
    }
    std::string table;
    if (!file.readAt(offset, size, table)) {
        return std::nullopt;
    }
    // The length covers the 8-byte header and the signature. A length of 1234 rounds up to 1240,
    // which must equal the table size.
    const uint64_t length = littleEndian(table, 0, 4);
    const auto revision = static_cast<uint16_t>(littleEndian(table, 4, 2));
    const auto type = static_cast<uint16_t>(littleEndian(table, 6, 2));
    // One entry, padded to 8 bytes, fills the table: nothing unsigned can hide behind it.
    if (revision != certificateRevision2 || type != certificateTypePkcsSignedData ||
        length <= certificateEntryHeaderSize || (length + 7) / 8 * 8 != size) {
        return std::nullopt;
    }
    // Drops the header; in that example the 6 padding bytes stay in the result for the decoder to
    // check.
    return table.substr(certificateEntryHeaderSize);
}
