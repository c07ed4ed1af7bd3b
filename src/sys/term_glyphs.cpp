// Code page 437 as the terminal draws it: blanks, ASCII look-alikes, VT100
// line drawing.
#include "sys/term_glyphs.h"

#include <langinfo.h>
#include <strings.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace docview {
namespace {

// ASCII look-alikes of 0..31 and 128..255.
constexpr char kAsciiLow[] = " oov****#o#mfdd*><|!PS_|^v><L-^v";
constexpr char kAsciiHigh[] =
    "CueaaaaceeeiiiAA"
    "EaAooouuyOUcLYPf"
    "aiounNao?--%%!<>"
    "###|++++++|+++++"
    "++++-++++++++=++"
    "+++++++++++#####"
    "aBGpSsutFTOd8fen"
    "=+><||/=o..vn2# ";
static_assert(sizeof(kAsciiLow) == 33 && sizeof(kAsciiHigh) == 129);

// VT100 line-drawing letters: the double lines of code page 437 have no
// counterpart there and are drawn single.
constexpr std::pair<uint8_t, char> kAcs[] = {
    {196, 'q'}, {205, 'q'}, {179, 'x'}, {186, 'x'}, {218, 'l'}, {201, 'l'}, {213, 'l'}, {214, 'l'},
    {191, 'k'}, {187, 'k'}, {184, 'k'}, {183, 'k'}, {192, 'm'}, {200, 'm'}, {212, 'm'}, {211, 'm'},
    {217, 'j'}, {188, 'j'}, {190, 'j'}, {189, 'j'}, {195, 't'}, {198, 't'}, {199, 't'}, {204, 't'},
    {180, 'u'}, {181, 'u'}, {182, 'u'}, {185, 'u'}, {193, 'v'}, {202, 'v'}, {207, 'v'}, {208, 'v'},
    {194, 'w'}, {203, 'w'}, {209, 'w'}, {210, 'w'}, {197, 'n'}, {206, 'n'}, {215, 'n'}, {216, 'n'},
    {176, 'a'}, {177, 'a'}, {178, 'a'}, {219, '0'}, {248, 'f'}, {241, 'g'}, {243, 'y'}, {242, 'z'},
    {227, '{'}, {156, '}'}, {249, '~'}, {250, '~'}, {4, '`'},   {24, '-'},  {25, '.'},  {26, '+'},
    {27, ','},
};

// The DEC special graphics set as libvterm draws it: each glyph, its
// letter, and the ASCII look-alike of terminals without line drawing.
struct DecGraphic {
  char32_t cp;
  char letter, ascii;
};
constexpr DecGraphic kDecGraphics[] = {
    {0x25C6, '`', '+'}, {0x2592, 'a', ':'},  {0x2409, 'b', '?'}, {0x240C, 'c', '?'}, {0x240D, 'd', '?'},
    {0x240A, 'e', '?'}, {0x00B0, 'f', '\''}, {0x00B1, 'g', '#'}, {0x2424, 'h', '?'}, {0x240B, 'i', '?'},
    {0x2518, 'j', '+'}, {0x2510, 'k', '+'},  {0x250C, 'l', '+'}, {0x2514, 'm', '+'}, {0x253C, 'n', '+'},
    {0x23BA, 'o', '-'}, {0x23BB, 'p', '-'},  {0x2500, 'q', '-'}, {0x23BC, 'r', '-'}, {0x23BD, 's', '_'},
    {0x251C, 't', '+'}, {0x2524, 'u', '+'},  {0x2534, 'v', '+'}, {0x252C, 'w', '+'}, {0x2502, 'x', '|'},
    {0x2A7D, 'y', '<'}, {0x2264, 'y', '<'},  {0x2A7E, 'z', '>'}, {0x2265, 'z', '>'}, {0x03C0, '{', '*'},
    {0x2260, '|', '!'}, {0x00A3, '}', 'f'},  {0x00B7, '~', '.'},
};

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) { return Cp437Glyph(DisplayedCp437(ch)); }

char Cp437ToAscii(uint8_t ch) {
  if (ch < 32) return kAsciiLow[ch];
  if (ch < 127) return char(ch);
  if (ch == 127) return '^';
  return kAsciiHigh[ch - 128];
}

char Cp437ToAcs(uint8_t ch) {
  for (const auto& [c, letter] : kAcs)
    if (c == ch) return letter;
  return 0;
}

char UnicodeToAcs(char32_t cp) {
  for (const DecGraphic& g : kDecGraphics)
    if (g.cp == cp) return g.letter;
  return 0;
}

char AcsToAscii(char letter) {
  for (const DecGraphic& g : kDecGraphics)
    if (g.letter == letter) return g.ascii;
  return '?';
}

uint8_t DisplayedCp437(uint8_t ch) { return (ch == 0 || ch == 255) ? 32 : ch; }

namespace {

bool CodesetIsUtf8() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

// The locale name LC_CTYPE is taken from, as setlocale looks for it.
const char* NamedCtype() {
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v != nullptr && v[0] != '\0') return v;
  }
  return "";
}

}  // namespace

bool TakeLocaleCharset() {
  if (std::setlocale(LC_CTYPE, "") != nullptr) return CodesetIsUtf8();
  const char* name = NamedCtype();
  const char* dot = std::strchr(name, '.');
  if (dot == nullptr || (strncasecmp(dot + 1, "utf-8", 5) != 0 && strncasecmp(dot + 1, "utf8", 4) != 0))
    return false;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && CodesetIsUtf8();
}

}  // namespace docview
