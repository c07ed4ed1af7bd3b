// Code page 437: the viewer's character set, and the look-alikes the builder
// uses for characters it lacks.
//
// The glyphs are the terminal's (platform/term_glyphs.h): every byte but 0
// has one (codes 1-31 and 127 too, as the PC shows them), so every one maps
// back from its Unicode character. Byte 0 is the colour code marker and no
// character maps to it.
#include <algorithm>
#include <cstdio>

#include "docbuild/docbuild.h"
#include "platform/term_glyphs.h"

namespace docview {
namespace {

struct LookAlikeEntry {
  char32_t unicode;
  const char* text;  // code page 437 bytes
};

// Sorted by character. Texts are code page 437 bytes.
constexpr LookAlikeEntry kLookAlikes[] = {
    {0x00A4, "*"},    {0x00A6, "|"},    {0x00A8, "\""},   {0x00A9, "(c)"},  {0x00AD, "-"},
    {0x00AE, "(R)"},  {0x00AF, "-"},    {0x00B3, "3"},    {0x00B4, "'"},    {0x00B8, ","},
    {0x00B9, "1"},    {0x00BE, "3/4"},  {0x00C0, "A"},    {0x00C1, "A"},    {0x00C2, "A"},
    {0x00C3, "A"},    {0x00C8, "E"},    {0x00CA, "E"},    {0x00CB, "E"},    {0x00CC, "I"},
    {0x00CD, "I"},    {0x00CE, "I"},    {0x00CF, "I"},    {0x00D0, "D"},    {0x00D2, "O"},
    {0x00D3, "O"},    {0x00D4, "O"},    {0x00D5, "O"},    {0x00D7, "x"},    {0x00D8, "O"},
    {0x00D9, "U"},    {0x00DA, "U"},    {0x00DB, "U"},    {0x00DD, "Y"},    {0x00DE, "Th"},
    {0x00E3, "a"},    {0x00F0, "d"},    {0x00F5, "o"},    {0x00F8, "o"},    {0x00FD, "y"},
    {0x00FE, "th"},   {0x0100, "A"},    {0x0101, "a"},    {0x0102, "A"},    {0x0103, "a"},
    {0x0104, "A"},    {0x0105, "a"},    {0x0106, "C"},    {0x0107, "c"},    {0x010C, "C"},
    {0x010D, "c"},    {0x010E, "D"},    {0x010F, "d"},    {0x0110, "D"},    {0x0111, "d"},
    {0x0112, "E"},    {0x0113, "e"},    {0x0118, "E"},    {0x0119, "e"},    {0x011A, "E"},
    {0x011B, "e"},    {0x011E, "G"},    {0x011F, "g"},    {0x0130, "I"},    {0x0131, "i"},
    {0x0141, "L"},    {0x0142, "l"},    {0x0143, "N"},    {0x0144, "n"},    {0x0147, "N"},
    {0x0148, "n"},    {0x0150, "O"},    {0x0151, "o"},    {0x0152, "OE"},   {0x0153, "oe"},
    {0x0158, "R"},    {0x0159, "r"},    {0x015A, "S"},    {0x015B, "s"},    {0x015E, "S"},
    {0x015F, "s"},    {0x0160, "S"},    {0x0161, "s"},    {0x0162, "T"},    {0x0163, "t"},
    {0x0164, "T"},    {0x0165, "t"},    {0x016E, "U"},    {0x016F, "u"},    {0x0170, "U"},
    {0x0171, "u"},    {0x0178, "Y"},    {0x0179, "Z"},    {0x017A, "z"},    {0x017B, "Z"},
    {0x017C, "z"},    {0x017D, "Z"},    {0x017E, "z"},    {0x02C6, "^"},    {0x02DC, "~"},
    {0x03B2, "\xE1"}, {0x03BC, "\xE6"}, {0x2002, " "},    {0x2003, " "},    {0x2004, " "},
    {0x2005, " "},    {0x2006, " "},    {0x2007, " "},    {0x2008, " "},    {0x2009, " "},
    {0x200A, " "},    {0x200B, ""},     {0x200C, ""},     {0x200D, ""},     {0x2010, "-"},
    {0x2011, "-"},    {0x2012, "-"},    {0x2013, "-"},    {0x2014, "-"},    {0x2015, "-"},
    {0x2018, "'"},    {0x2019, "'"},    {0x201A, ","},    {0x201B, "'"},    {0x201C, "\""},
    {0x201D, "\""},   {0x201E, "\""},   {0x201F, "\""},   {0x2020, "+"},    {0x2023, "\x10"},
    {0x2024, "."},    {0x2026, "..."},  {0x202F, " "},    {0x2032, "'"},    {0x2033, "\""},
    {0x2039, "<"},    {0x203A, ">"},    {0x2043, "-"},    {0x2044, "/"},    {0x205F, " "},
    {0x2060, ""},     {0x20AC, "EUR"},  {0x2116, "No"},   {0x2122, "(TM)"}, {0x2126, "\xEA"},
    {0x21D0, "<="},   {0x21D2, "=>"},   {0x21D4, "<=>"},  {0x2208, "\xEE"}, {0x2212, "-"},
    {0x2215, "/"},    {0x2217, "*"},    {0x2223, "|"},    {0x2225, "||"},   {0x2227, "^"},
    {0x2236, ":"},    {0x223C, "~"},    {0x2260, "!="},   {0x22C5, "\xFA"}, {0x2501, "\xC4"},
    {0x2503, "\xB3"}, {0x2504, "\xC4"}, {0x2505, "\xC4"}, {0x2506, "\xB3"}, {0x2507, "\xB3"},
    {0x2508, "\xC4"}, {0x2509, "\xC4"}, {0x250A, "\xB3"}, {0x250B, "\xB3"}, {0x250F, "\xDA"},
    {0x2513, "\xBF"}, {0x2517, "\xC0"}, {0x251B, "\xD9"}, {0x2523, "\xC3"}, {0x252B, "\xB4"},
    {0x2533, "\xC2"}, {0x253B, "\xC1"}, {0x254B, "\xC5"}, {0x256D, "\xDA"}, {0x256E, "\xBF"},
    {0x256F, "\xD9"}, {0x2570, "\xC0"}, {0x25AA, "\xFE"}, {0x25CF, "\x07"}, {0x25E6, "o"},
    {0x2605, "*"},    {0x2713, "\xFB"}, {0x2714, "\xFB"}, {0x2717, "x"},    {0x2718, "x"},
    {0x27E8, "<"},    {0x27E9, ">"},    {0x3000, " "},    {0xFB01, "fi"},   {0xFB02, "fl"},
    {0xFEFF, ""},
};

}  // namespace

// The terminal's glyph table, except that 255 is the no-break space it is
// (the terminal draws it as a blank) and 0, the colour code, has no glyph.
char32_t Cp437Glyph(uint8_t b) {
  if (b == 0) return 0;
  return b == 255 ? char32_t(0x00A0) : Cp437ToUnicode(b);
}

std::optional<uint8_t> Cp437ByteFor(char32_t c) {
  const int b = c == 0 ? -1 : UnicodeToCp437(c);
  if (b < 0) return std::nullopt;
  return uint8_t(b);
}

std::optional<std::string_view> LookAlike(char32_t c) {
  auto end = std::end(kLookAlikes);
  auto it = std::lower_bound(std::begin(kLookAlikes), end, c,
                             [](const LookAlikeEntry& e, char32_t v) { return e.unicode < v; });
  if (it == end || it->unicode != c) return std::nullopt;
  return std::string_view(it->text);
}

std::string Cp437ToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char b : bytes) AppendUtf8(out, Cp437Glyph(b));
  return out;
}

std::string CodePointName(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  return buf;
}

}  // namespace docview
