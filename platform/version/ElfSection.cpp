/*
 * Finds a section by name in an ELF file. ElfFile reads the identification bytes to fix the word
 * size and byte order, then the file header for the section header table, then the section-name
 * string table, and walks the entries comparing names. section() sets the word size and byte order
 * in members that number() and sectionHeader() depend on, so it must run before them. Every read
 * goes through readAt, which refuses any range beyond the size measured at opening.
 */
#include "platform/version/ElfSection.h"

#include <cstdint>
#include <fstream>
#include <string_view>

namespace {

constexpr std::size_t identSize = 16;
constexpr unsigned char classElf32 = 1;
constexpr unsigned char classElf64 = 2;
constexpr unsigned char dataLittleEndian = 1;
constexpr unsigned char dataBigEndian = 2;
constexpr uint32_t sectionTypeNoBits = 8;
constexpr uint16_t extendedSectionIndex = 0xFFFF;
// Far more than any real file has; bounds the work on a damaged header.
constexpr uint64_t sectionCountLimit = 1 << 16;

struct SectionHeader {
    uint32_t name = 0;
    uint32_t type = 0;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t link = 0;
};

class ElfFile {
public:
    // The size comes from seeking to the end. A failed tellg (-1) leaves the size at 0, which
    // makes every read fail.
    explicit ElfFile(const std::string& path) : in(path, std::ios::binary) {
        if (in) {
            in.seekg(0, std::ios::end);
            const std::streamoff end = in.tellg();
            fileSize = end > 0 ? static_cast<uint64_t>(end) : 0;
        }
    }

    std::optional<std::string> section(std::string_view wanted) {
        std::string ident;
        if (!readAt(0, identSize, ident) || ident.compare(0, 4,
                                                          "\x7F"
                                                          "ELF") != 0) {
            return std::nullopt;
        }
        // Byte 4 is the class (1 for 32-bit, 2 for 64-bit) and byte 5 the data encoding (1 for
        // little-endian, 2 for big-endian).
        const auto elfClass = static_cast<unsigned char>(ident[4]);
        const auto data = static_cast<unsigned char>(ident[5]);
        if ((elfClass != classElf32 && elfClass != classElf64) ||
            (data != dataLittleEndian && data != dataBigEndian)) {
            return std::nullopt;
        }
        wide = elfClass == classElf64;
        bigEndian = data == dataBigEndian;

        std::string header;
        // The file header is 64 bytes for ELF64 and 52 for ELF32.
        if (!readAt(0, wide ? 64 : 52, header)) {
            return std::nullopt;
        }
        // These are e_shoff, e_shentsize, e_shnum and e_shstrndx. An entry smaller than 64 or 40
        // bytes could not hold the fields that sectionHeader reads.
        const uint64_t tableOffset = wide ? number(header, 0x28, 8) : number(header, 0x20, 4);
        const uint64_t entrySize = number(header, wide ? 0x3A : 0x2E, 2);
        uint64_t count = number(header, wide ? 0x3C : 0x30, 2);
        uint64_t namesIndex = number(header, wide ? 0x3E : 0x32, 2);
        if (tableOffset == 0 || entrySize < (wide ? 64u : 40u)) {
            return std::nullopt;
        }
        // Large files keep the real count and names index in section 0.
        if (count == 0 || namesIndex == extendedSectionIndex) {
            // Section 0 is read before the table bounds check below; readAt still refuses it if it
            // lies outside the file.
            const std::optional<SectionHeader> first = sectionHeader(tableOffset, entrySize, 0);
            if (!first) {
                return std::nullopt;
            }
            if (count == 0) {
                count = first->size;
            }
            if (namesIndex == extendedSectionIndex) {
                namesIndex = first->link;
            }
        }
        // The whole table must lie in the file, not just the entries looked at.
        if (count > sectionCountLimit || namesIndex >= count || tableOffset > fileSize ||
            count * entrySize > fileSize - tableOffset) {
            return std::nullopt;
        }
        // The count limit keeps count * entrySize at most 65536 * 65535, so the product checked
        // above cannot overflow.
        const std::optional<SectionHeader> namesHeader = sectionHeader(tableOffset, entrySize, namesIndex);
        std::optional<std::string> names;
        if (!namesHeader || !(names = contents(*namesHeader))) {
            return std::nullopt;
        }
        // Index 0 is the reserved null entry, so the search starts at 1 and returns the first
        // match in table order.
        for (uint64_t index = 1; index < count; ++index) {
            const std::optional<SectionHeader> candidate = sectionHeader(tableOffset, entrySize, index);
            if (!candidate) {
                return std::nullopt;
            }
            if (nameAt(*names, candidate->name) == wanted) {
                return contents(*candidate);
            }
        }
        return std::nullopt;
    }

private:
    // Comparing size against fileSize - offset after checking offset keeps offset + size from
    // overflowing. A short read leaves the stream failed, and the !in test then refuses every
    // later read.
    bool readAt(uint64_t offset, uint64_t size, std::string& out) {
        if (!in || offset > fileSize || size > fileSize - offset) {
            return false;
        }
        out.resize(static_cast<std::size_t>(size));
        in.seekg(static_cast<std::streamoff>(offset));
        in.read(out.data(), static_cast<std::streamsize>(size));
        return static_cast<uint64_t>(in.gcount()) == size;
    }

    // Takes bytes most significant first. In little-endian order the index runs from width-1 down
    // to 0, so bytes 34 12 give 0x1234; in big-endian order the same bytes give 0x3412.
    uint64_t number(const std::string& bytes, std::size_t at, std::size_t width) const {
        uint64_t value = 0;
        for (std::size_t i = 0; i < width; ++i) {
            const auto byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : width - 1 - i)]);
            value = value << 8 | byte;
        }
        return value;
    }

    // Field offsets follow the 32- and 64-bit section header layouts: name and type fill the first
    // 8 bytes in both, and the rest move with the word size. The index limit keeps index *
    // entrySize from overflowing.
    std::optional<SectionHeader> sectionHeader(uint64_t tableOffset, uint64_t entrySize, uint64_t index) {
        std::string entry;
        if (index > sectionCountLimit || !readAt(tableOffset + index * entrySize, entrySize, entry)) {
            return std::nullopt;
        }
        SectionHeader header;
        header.name = static_cast<uint32_t>(number(entry, 0x00, 4));
        header.type = static_cast<uint32_t>(number(entry, 0x04, 4));
        header.offset = wide ? number(entry, 0x18, 8) : number(entry, 0x10, 4);
        header.size = wide ? number(entry, 0x20, 8) : number(entry, 0x14, 4);
        header.link = static_cast<uint32_t>(number(entry, wide ? 0x28 : 0x18, 4));
        return header;
    }

    // A no-bits section (type 8, such as .bss) takes no space in the file, so it has no contents.
    // Sizes above elfSectionSizeLimit are refused before any memory is taken.
    std::optional<std::string> contents(const SectionHeader& header) {
        std::string bytes;
        if (header.type == sectionTypeNoBits || header.size > elfSectionSizeLimit ||
            !readAt(header.offset, header.size, bytes)) {
            return std::nullopt;
        }
        return bytes;
    }

    // A name is an offset into the string table's bytes; an offset past its end gives an empty
    // name.
    static std::string_view nameAt(const std::string& names, uint32_t offset) {
        if (offset >= names.size()) {
            return {};
        }
        const std::string_view rest(names.data() + offset, names.size() - offset);
        const std::size_t end = rest.find('\0');
        // A name without its terminator runs off the table: no name.
        return end == std::string_view::npos ? std::string_view() : rest.substr(0, end);
    }

    std::ifstream in;
    uint64_t fileSize = 0;
    bool wide = false;
    bool bigEndian = false;
};

} // namespace

std::optional<std::string> readElfSection(const std::string& path, const std::string& name) {
    ElfFile file(path);
    return file.section(name);
}
