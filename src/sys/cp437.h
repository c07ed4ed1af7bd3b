// Code page 437, the PC's character set and the documents', in both
// directions: the Unicode character each byte stands for and the byte each
// such character is. Codes 1-31 and 127 are their glyphs (U+263A, U+2302),
// as the PC shows them, 255 is the no-break space, and byte 0 (the colour
// code's marker) stands for no character. How the terminal draws them
// (blanks, look-alikes, line drawing) is term_glyphs.h's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace docview {

// The character byte b stands for; U+0000 for byte 0.
char32_t Cp437Glyph(uint8_t b);
// The byte that stands for c, if code page 437 has it (none for U+0000).
std::optional<uint8_t> Cp437ByteFor(char32_t c);

void AppendUtf8(std::string& out, char32_t cp);
// Code page 437 bytes as UTF-8 (byte 0 as U+0000).
std::string Cp437ToUtf8(std::string_view bytes);

}  // namespace docview
