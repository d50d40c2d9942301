// Builds small ELF files in memory (32- or 64-bit, either byte order) with the
// sections a test asks for, and lets the test damage any header field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ElfTestSection {
    std::string name;
    std::string data;
    uint32_t type = 1; // program bits
};

class ElfImage {
public:
    ElfImage(bool wide, bool bigEndian, const std::vector<ElfTestSection>& sections)
        : wide(wide), bigEndian(bigEndian) {
        bytes.assign(wide ? 64 : 52, '\0');
        bytes.replace(0, 4,
                      "\x7F"
                      "ELF");
        bytes[4] = static_cast<char>(wide ? 2 : 1);
        bytes[5] = static_cast<char>(bigEndian ? 2 : 1);
        bytes[6] = 1;

        std::string names(1, '\0');
        std::vector<uint64_t> nameOffsets{0};
        std::vector<uint64_t> dataOffsets{0};
        for (const ElfTestSection& section : sections) {
            nameOffsets.push_back(names.size());
            names += section.name + '\0';
            dataOffsets.push_back(bytes.size());
            bytes += section.data;
        }
        nameOffsets.push_back(names.size());
        names += std::string(".shstrtab") + '\0';
        dataOffsets.push_back(bytes.size());
        bytes += names;

        tableOffset = bytes.size();
        const std::size_t count = sections.size() + 2;
        bytes.append(count * entrySize(), '\0');
        setHeader(HeaderField::SectionTableOffset, tableOffset);
        setHeader(HeaderField::SectionEntrySize, entrySize());
        setHeader(HeaderField::SectionCount, count);
        setHeader(HeaderField::NamesIndex, count - 1);
        for (std::size_t index = 1; index < count; ++index) {
            const bool isNames = index == count - 1;
            setSection(index, SectionField::Name, nameOffsets[index]);
            setSection(index, SectionField::Type, isNames ? 3 : sections[index - 1].type);
            setSection(index, SectionField::Offset, dataOffsets[index]);
            setSection(index, SectionField::Size, isNames ? names.size() : sections[index - 1].data.size());
        }
    }

    enum class HeaderField { SectionTableOffset, SectionEntrySize, SectionCount, NamesIndex };
    enum class SectionField { Name, Type, Offset, Size, Link };

    void setHeader(HeaderField field, uint64_t value) {
        switch (field) {
        case HeaderField::SectionTableOffset:
            return put(wide ? 0x28 : 0x20, value, wide ? 8 : 4);
        case HeaderField::SectionEntrySize:
            return put(wide ? 0x3A : 0x2E, value, 2);
        case HeaderField::SectionCount:
            return put(wide ? 0x3C : 0x30, value, 2);
        case HeaderField::NamesIndex:
            return put(wide ? 0x3E : 0x32, value, 2);
        }
    }

    void setSection(std::size_t index, SectionField field, uint64_t value) {
        const std::size_t entry = tableOffset + index * entrySize();
        switch (field) {
        case SectionField::Name:
            return put(entry, value, 4);
        case SectionField::Type:
            return put(entry + 4, value, 4);
        case SectionField::Offset:
            return wide ? put(entry + 0x18, value, 8) : put(entry + 0x10, value, 4);
        case SectionField::Size:
            return wide ? put(entry + 0x20, value, 8) : put(entry + 0x14, value, 4);
        case SectionField::Link:
            return put(entry + (wide ? 0x28 : 0x18), value, 4);
        }
    }

    std::size_t entrySize() const { return wide ? 64 : 40; }

    std::string bytes;

private:
    void put(std::size_t at, uint64_t value, std::size_t width) {
        for (std::size_t i = 0; i < width; ++i) {
            const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
            bytes[at + i] = static_cast<char>((value >> shift) & 0xFF);
        }
    }

    bool wide;
    bool bigEndian;
    std::size_t tableOffset = 0;
};
