// The text of a manifest as the tool reads it. Manifests are written on Windows, where
// a text file is either UTF-8 or in the Western ANSI code page (Windows-1252).
#pragma once

#include <string>

// bytes as UTF-8: the same bytes when they are valid UTF-8 as a whole, otherwise every
// byte read as Windows-1252. The five bytes that Windows-1252 leaves undefined (0x81,
// 0x8D, 0x8F, 0x90, 0x9D) become the control characters of the same number, as
// Windows reads them.
std::string manifestTextAsUtf8(std::string bytes);
