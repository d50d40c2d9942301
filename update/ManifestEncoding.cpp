/*
 * Returns manifest bytes as UTF-8, deciding for the whole buffer at once: isUtf8 checks every
 * sequence, and only when all are well formed are the bytes returned unchanged (moved, not
 * copied). Otherwise each byte is mapped on its own: 0x80 to 0x9F through windows1252Upper, every
 * other byte as the code point of the same number, and appendUtf8 encodes the result.
 */
#include "update/ManifestEncoding.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace {

// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates, nothing
// past U+10FFFF, no sequence cut short.
bool isUtf8(const std::string& bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<uint8_t>(bytes[i]);
        std::size_t length = 0;
        uint8_t secondLow = 0x80;
        uint8_t secondHigh = 0xBF;
        if (lead < 0x80) {
            length = 1;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // After E0 the second byte must be A0 to BF so that no overlong form is accepted;
            // after ED it must be 80 to 9F so that no surrogate (D800 to DFFF) is.
            secondLow = lead == 0xE0 ? 0xA0 : 0x80;
            secondHigh = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            // After F0 the second byte must be 90 to BF, which rules out overlong forms; after F4
            // it must be 80 to 8F, which keeps the code point at or below U+10FFFF.
            secondLow = lead == 0xF0 ? 0x90 : 0x80;
            secondHigh = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // Checked before any continuation byte is read, so a sequence cut short at the end of the
        // buffer fails instead of reading past it.
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<uint8_t>(bytes[i + k]);
            const uint8_t low = k == 1 ? secondLow : 0x80;
            const uint8_t high = k == 1 ? secondHigh : 0xBF;
            if (next < low || next > high) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Windows-1252 bytes 0x80 to 0x9F; the rest of the upper half is Latin-1.
constexpr std::array<char16_t, 32> windows1252Upper = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

void appendUtf8(std::string& text, char16_t codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

std::string utf8FromWindows1252(const std::string& bytes) {
    std::string text;
    // Each byte yields at most three output bytes, so this reserve only sizes the buffer up front.
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) {
        const auto value = static_cast<uint8_t>(byte);
        // For example 0x80 becomes U+20AC and 0xE9 stays U+00E9, which is appended as C3 A9.
        appendUtf8(text, value >= 0x80 && value <= 0x9F ? windows1252Upper[value - 0x80] : char16_t{value});
    }
    return text;
}

} // namespace

std::string manifestTextAsUtf8(std::string bytes) {
    return isUtf8(bytes) ? std::move(bytes) : utf8FromWindows1252(bytes);
}
