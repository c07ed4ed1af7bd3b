// Code page 437 as the terminal shows it.
//
// Each of the 256 character codes is drawn as its character in code page
// 437 (sys/cp437.h: what a PC's character ROM draws; its way back to the
// byte, Cp437ByteFor, serves key input and tests), with an ASCII look-alike
// for terminals that cannot show Unicode, and for the box-drawing and block
// characters a letter of the VT100 line-drawing set.
#pragma once

#include <cstdint>
#include <string>

#include "sys/cp437.h"

namespace docview {

// The Unicode code point a CP437 character is drawn as. 0, 32 and 255 are
// blanks and come back as U+0020, so every cell is exactly one column wide.
char32_t Cp437ToUnicode(uint8_t ch);
// The printable ASCII character standing in for `ch` where Unicode cannot be
// shown (box drawing comes out as + - |).
char Cp437ToAscii(uint8_t ch);
// The VT100 line-drawing letter for `ch` ('q' horizontal line, 'l' top-left
// corner, 'a' checkerboard ...), or 0 when the character has none.
char Cp437ToAcs(uint8_t ch);
// The VT100 line-drawing letter whose glyph is `cp` (libvterm's cells for
// the DEC special graphics set: U+2500 'q', U+25C6 '`' ...), or 0.
char UnicodeToAcs(char32_t cp);
// The ASCII look-alike of a VT100 line-drawing letter ('q' '-', 'x' '|',
// the corners '+'), '?' where there is none.
char AcsToAscii(char letter);
// What a cell holding `ch` reads as once drawn: 0 and 255 are blanks.
uint8_t DisplayedCp437(uint8_t ch);

// Takes the character set of the locale the environment names (LC_CTYPE);
// true when it is UTF-8. A UTF-8 locale that is not installed here (a
// remote login passing on its LANG) still means a UTF-8 terminal: C.UTF-8
// stands in for it.
bool TakeLocaleCharset();

}  // namespace docview
