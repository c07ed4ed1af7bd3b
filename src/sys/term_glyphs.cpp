// Code page 437 glyph tables: Unicode, ASCII look-alikes, VT100 line drawing.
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

// Code points of 0..31 and 128..255; 32..126 are ASCII and 127 is the house.
constexpr char32_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

constexpr char32_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x0020};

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
    {196, 'q'}, {205, 'q'}, {179, 'x'}, {186, 'x'},
    {218, 'l'}, {201, 'l'}, {213, 'l'}, {214, 'l'},
    {191, 'k'}, {187, 'k'}, {184, 'k'}, {183, 'k'},
    {192, 'm'}, {200, 'm'}, {212, 'm'}, {211, 'm'},
    {217, 'j'}, {188, 'j'}, {190, 'j'}, {189, 'j'},
    {195, 't'}, {198, 't'}, {199, 't'}, {204, 't'},
    {180, 'u'}, {181, 'u'}, {182, 'u'}, {185, 'u'},
    {193, 'v'}, {202, 'v'}, {207, 'v'}, {208, 'v'},
    {194, 'w'}, {203, 'w'}, {209, 'w'}, {210, 'w'},
    {197, 'n'}, {206, 'n'}, {215, 'n'}, {216, 'n'},
    {176, 'a'}, {177, 'a'}, {178, 'a'}, {219, '0'},
    {248, 'f'}, {241, 'g'}, {243, 'y'}, {242, 'z'},
    {227, '{'}, {156, '}'}, {249, '~'}, {250, '~'},
    {4, '`'},   {24, '-'},  {25, '.'},  {26, '+'}, {27, ','},
};

// The DEC special graphics set as libvterm draws it: each glyph, its
// letter, and the ASCII look-alike of terminals without line drawing.
struct DecGraphic {
  char32_t cp;
  char letter, ascii;
};
constexpr DecGraphic kDecGraphics[] = {
    {0x25C6, '`', '+'}, {0x2592, 'a', ':'}, {0x2409, 'b', '?'}, {0x240C, 'c', '?'}, {0x240D, 'd', '?'},
    {0x240A, 'e', '?'}, {0x00B0, 'f', '\''}, {0x00B1, 'g', '#'}, {0x2424, 'h', '?'}, {0x240B, 'i', '?'},
    {0x2518, 'j', '+'}, {0x2510, 'k', '+'}, {0x250C, 'l', '+'}, {0x2514, 'm', '+'}, {0x253C, 'n', '+'},
    {0x23BA, 'o', '-'}, {0x23BB, 'p', '-'}, {0x2500, 'q', '-'}, {0x23BC, 'r', '-'}, {0x23BD, 's', '_'},
    {0x251C, 't', '+'}, {0x2524, 'u', '+'}, {0x2534, 'v', '+'}, {0x252C, 'w', '+'}, {0x2502, 'x', '|'},
    {0x2A7D, 'y', '<'}, {0x2264, 'y', '<'}, {0x2A7E, 'z', '>'}, {0x2265, 'z', '>'}, {0x03C0, '{', '*'},
    {0x2260, '|', '!'}, {0x00A3, '}', 'f'}, {0x00B7, '~', '.'},
};

struct ReverseEntry {
  char32_t cp;
  uint8_t ch;
};

const std::array<ReverseEntry, 160>& ReverseTable() {
  static const std::array<ReverseEntry, 160> table = [] {
    std::array<ReverseEntry, 160> t{};
    size_t n = 0;
    for (int c = 1; c < 32; ++c) t[n++] = {kLow[c], uint8_t(c)};
    t[n++] = {0x2302, 127};
    for (int c = 128; c < 255; ++c) t[n++] = {kHigh[c - 128], uint8_t(c)};
    t[n++] = {0x00A0, 255};
    std::sort(t.begin(), t.begin() + long(n),
              [](const ReverseEntry& a, const ReverseEntry& b) { return a.cp < b.cp; });
    return t;
  }();
  return table;
}

}  // namespace

char32_t Cp437ToUnicode(uint8_t ch) {
  if (ch < 32) return kLow[ch];
  if (ch < 127) return ch;
  if (ch == 127) return 0x2302;
  return kHigh[ch - 128];
}

int UnicodeToCp437(char32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return int(cp);
  const auto& t = ReverseTable();
  auto it = std::lower_bound(t.begin(), t.end(), cp,
                             [](const ReverseEntry& e, char32_t v) { return e.cp < v; });
  if (it != t.end() && it->cp == cp && it->ch != 0) return it->ch;
  return -1;
}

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

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | (cp >> 6));
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | (cp >> 12));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | (cp >> 18));
    out += char(0x80 | ((cp >> 12) & 0x3F));
    out += char(0x80 | ((cp >> 6) & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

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
  if (dot == nullptr || (strncasecmp(dot + 1, "utf-8", 5) != 0 && strncasecmp(dot + 1, "utf8", 4) != 0)) return false;
  return std::setlocale(LC_CTYPE, "C.UTF-8") != nullptr && CodesetIsUtf8();
}

}  // namespace docview
