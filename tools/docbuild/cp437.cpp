// What the builder adds to code page 437 (sys/cp437.h, the code page in
// both directions): the look-alikes it uses for characters the code page
// lacks, and letters composed from a letter and a combining mark.
#include <algorithm>
#include <cstdio>

#include "docbuild/docbuild.h"

namespace docview {
namespace {

// Gives replacement text for characters that code page 437 lacks, and joins a letter with a
// following combining mark into one character. LookAlike tries the ranges first and then a binary
// search of the sorted table, so a range decides before a table entry can. Composed walks its own
// small list and returns Unicode rather than code page bytes, so its result may itself need
// LookAlike: "A" with U+0300 composes to U+00C0, whose look-alike is "A". The accent survives only
// if Composed sees the pair before LookAlike drops the mark. All data is constant, so calls share
// no changing state.
struct LookAlikeEntry {
  // The search key: entries must stay in strictly ascending order, or the binary search in
  // LookAlike misses some of them. Of two entries with the same character only the first would be
  // found. An entry for a character inside one of the look-alike ranges would never be reached.
  char32_t unicode;
  // Ends at its first zero byte, since LookAlike measures the length from the pointer. These bytes
  // are not Unicode and must not be looked up again: U+02DA gives the byte F8, the degree sign,
  // while the character U+00F8 has its own entry, "o". A hex escape swallows every hex digit after
  // it, so a degree sign followed by C is written as two adjacent literals, "\xF8" "C".
  const char* text;  // code page 437 bytes
};

// Sorted by character. Texts are code page 437 bytes. A look-alike is
// taken where the reader would read the same: a letter without its accent,
// box pieces as the single-line piece with the same arms, blocks, arrows and
// math signs as the nearest glyph; never a letter of another alphabet that
// merely looks Latin (Cyrillic U+0430 is not "a"), which would make words
// that read right and search wrong.
// clang-format off
constexpr LookAlikeEntry kLookAlikes[] = {
    {0x00A4, "*"},     {0x00A6, "|"},     {0x00A8, "\""},    {0x00A9, "(c)"},   {0x00AD, "-"},
    {0x00AE, "(R)"},   {0x00AF, "-"},     {0x00B3, "3"},     {0x00B4, "'"},     {0x00B8, ","},
    {0x00B9, "1"},     {0x00BE, "3/4"},   {0x00C0, "A"},     {0x00C1, "A"},     {0x00C2, "A"},
    {0x00C3, "A"},     {0x00C8, "E"},     {0x00CA, "E"},     {0x00CB, "E"},     {0x00CC, "I"},
    {0x00CD, "I"},     {0x00CE, "I"},     {0x00CF, "I"},     {0x00D0, "D"},     {0x00D2, "O"},
    {0x00D3, "O"},     {0x00D4, "O"},     {0x00D5, "O"},     {0x00D7, "x"},     {0x00D8, "O"},
    {0x00D9, "U"},     {0x00DA, "U"},     {0x00DB, "U"},     {0x00DD, "Y"},     {0x00DE, "Th"},
    {0x00E3, "a"},     {0x00F0, "d"},     {0x00F5, "o"},     {0x00F8, "o"},     {0x00FD, "y"},
    {0x00FE, "th"},    {0x0100, "A"},     {0x0101, "a"},     {0x0102, "A"},     {0x0103, "a"},
    {0x0104, "A"},     {0x0105, "a"},     {0x0106, "C"},     {0x0107, "c"},     {0x0108, "C"},
    {0x0109, "c"},     {0x010A, "C"},     {0x010B, "c"},     {0x010C, "C"},     {0x010D, "c"},
    {0x010E, "D"},     {0x010F, "d"},     {0x0110, "D"},     {0x0111, "d"},     {0x0112, "E"},
    {0x0113, "e"},     {0x0114, "E"},     {0x0115, "e"},     {0x0116, "E"},     {0x0117, "e"},
    {0x0118, "E"},     {0x0119, "e"},     {0x011A, "E"},     {0x011B, "e"},     {0x011C, "G"},
    {0x011D, "g"},     {0x011E, "G"},     {0x011F, "g"},     {0x0120, "G"},     {0x0121, "g"},
    {0x0122, "G"},     {0x0123, "g"},     {0x0124, "H"},     {0x0125, "h"},     {0x0126, "H"},
    {0x0127, "h"},     {0x0128, "I"},     {0x0129, "i"},     {0x012A, "I"},     {0x012B, "i"},
    {0x012C, "I"},     {0x012D, "i"},     {0x012E, "I"},     {0x012F, "i"},     {0x0130, "I"},
    {0x0131, "i"},     {0x0132, "IJ"},    {0x0133, "ij"},    {0x0134, "J"},     {0x0135, "j"},
    {0x0136, "K"},     {0x0137, "k"},     {0x0138, "k"},     {0x0139, "L"},     {0x013A, "l"},
    {0x013B, "L"},     {0x013C, "l"},     {0x013D, "L"},     {0x013E, "l"},     {0x013F, "L"},
    {0x0140, "l"},     {0x0141, "L"},     {0x0142, "l"},     {0x0143, "N"},     {0x0144, "n"},
    {0x0145, "N"},     {0x0146, "n"},     {0x0147, "N"},     {0x0148, "n"},     {0x0149, "'n"},
    {0x014A, "N"},     {0x014B, "n"},     {0x014C, "O"},     {0x014D, "o"},     {0x014E, "O"},
    {0x014F, "o"},     {0x0150, "O"},     {0x0151, "o"},     {0x0152, "OE"},    {0x0153, "oe"},
    {0x0154, "R"},     {0x0155, "r"},     {0x0156, "R"},     {0x0157, "r"},     {0x0158, "R"},
    {0x0159, "r"},     {0x015A, "S"},     {0x015B, "s"},     {0x015C, "S"},     {0x015D, "s"},
    {0x015E, "S"},     {0x015F, "s"},     {0x0160, "S"},     {0x0161, "s"},     {0x0162, "T"},
    {0x0163, "t"},     {0x0164, "T"},     {0x0165, "t"},     {0x0166, "T"},     {0x0167, "t"},
    {0x0168, "U"},     {0x0169, "u"},     {0x016A, "U"},     {0x016B, "u"},     {0x016C, "U"},
    {0x016D, "u"},     {0x016E, "U"},     {0x016F, "u"},     {0x0170, "U"},     {0x0171, "u"},
    {0x0172, "U"},     {0x0173, "u"},     {0x0174, "W"},     {0x0175, "w"},     {0x0176, "Y"},
    {0x0177, "y"},     {0x0178, "Y"},     {0x0179, "Z"},     {0x017A, "z"},     {0x017B, "Z"},
    {0x017C, "z"},     {0x017D, "Z"},     {0x017E, "z"},     {0x017F, "s"},     {0x0180, "b"},
    {0x0197, "I"},     {0x01A0, "O"},     {0x01A1, "o"},     {0x01AF, "U"},     {0x01B0, "u"},
    {0x01B5, "Z"},     {0x01B6, "z"},     {0x01CD, "A"},     {0x01CE, "a"},     {0x01CF, "I"},
    {0x01D0, "i"},     {0x01D1, "O"},     {0x01D2, "o"},     {0x01D3, "U"},     {0x01D4, "u"},
    {0x01D5, "U"},     {0x01D6, "u"},     {0x01D7, "U"},     {0x01D8, "u"},     {0x01D9, "U"},
    {0x01DA, "u"},     {0x01DB, "U"},     {0x01DC, "u"},     {0x01DE, "A"},     {0x01DF, "a"},
    {0x01E0, "A"},     {0x01E1, "a"},     {0x01E6, "G"},     {0x01E7, "g"},     {0x01E8, "K"},
    {0x01E9, "k"},     {0x01EA, "O"},     {0x01EB, "o"},     {0x01EC, "O"},     {0x01ED, "o"},
    {0x01F0, "j"},     {0x01F4, "G"},     {0x01F5, "g"},     {0x01F8, "N"},     {0x01F9, "n"},
    {0x01FA, "A"},     {0x01FB, "a"},     {0x0200, "A"},     {0x0201, "a"},     {0x0202, "A"},
    {0x0203, "a"},     {0x0204, "E"},     {0x0205, "e"},     {0x0206, "E"},     {0x0207, "e"},
    {0x0208, "I"},     {0x0209, "i"},     {0x020A, "I"},     {0x020B, "i"},     {0x020C, "O"},
    {0x020D, "o"},     {0x020E, "O"},     {0x020F, "o"},     {0x0210, "R"},     {0x0211, "r"},
    {0x0212, "R"},     {0x0213, "r"},     {0x0214, "U"},     {0x0215, "u"},     {0x0216, "U"},
    {0x0217, "u"},     {0x0218, "S"},     {0x0219, "s"},     {0x021A, "T"},     {0x021B, "t"},
    {0x021E, "H"},     {0x021F, "h"},     {0x0226, "A"},     {0x0227, "a"},     {0x0228, "E"},
    {0x0229, "e"},     {0x022A, "O"},     {0x022B, "o"},     {0x022C, "O"},     {0x022D, "o"},
    {0x022E, "O"},     {0x022F, "o"},     {0x0230, "O"},     {0x0231, "o"},     {0x0232, "Y"},
    {0x0233, "y"},     {0x02B9, "'"},     {0x02BA, "\""},    {0x02BC, "'"},     {0x02C6, "^"},
    {0x02C8, "'"},     {0x02CB, "`"},     {0x02D0, ":"},     {0x02DA, "\xF8"},  {0x02DC, "~"},
    {0x02DD, "\""},    {0x03B2, "\xE1"},  {0x03BC, "\xE6"},  {0x1E00, "A"},     {0x1E01, "a"},
    {0x1E02, "B"},     {0x1E03, "b"},     {0x1E04, "B"},     {0x1E05, "b"},     {0x1E06, "B"},
    {0x1E07, "b"},     {0x1E08, "C"},     {0x1E09, "c"},     {0x1E0A, "D"},     {0x1E0B, "d"},
    {0x1E0C, "D"},     {0x1E0D, "d"},     {0x1E0E, "D"},     {0x1E0F, "d"},     {0x1E10, "D"},
    {0x1E11, "d"},     {0x1E12, "D"},     {0x1E13, "d"},     {0x1E14, "E"},     {0x1E15, "e"},
    {0x1E16, "E"},     {0x1E17, "e"},     {0x1E18, "E"},     {0x1E19, "e"},     {0x1E1A, "E"},
    {0x1E1B, "e"},     {0x1E1C, "E"},     {0x1E1D, "e"},     {0x1E1E, "F"},     {0x1E1F, "f"},
    {0x1E20, "G"},     {0x1E21, "g"},     {0x1E22, "H"},     {0x1E23, "h"},     {0x1E24, "H"},
    {0x1E25, "h"},     {0x1E26, "H"},     {0x1E27, "h"},     {0x1E28, "H"},     {0x1E29, "h"},
    {0x1E2A, "H"},     {0x1E2B, "h"},     {0x1E2C, "I"},     {0x1E2D, "i"},     {0x1E2E, "I"},
    {0x1E2F, "i"},     {0x1E30, "K"},     {0x1E31, "k"},     {0x1E32, "K"},     {0x1E33, "k"},
    {0x1E34, "K"},     {0x1E35, "k"},     {0x1E36, "L"},     {0x1E37, "l"},     {0x1E38, "L"},
    {0x1E39, "l"},     {0x1E3A, "L"},     {0x1E3B, "l"},     {0x1E3C, "L"},     {0x1E3D, "l"},
    {0x1E3E, "M"},     {0x1E3F, "m"},     {0x1E40, "M"},     {0x1E41, "m"},     {0x1E42, "M"},
    {0x1E43, "m"},     {0x1E44, "N"},     {0x1E45, "n"},     {0x1E46, "N"},     {0x1E47, "n"},
    {0x1E48, "N"},     {0x1E49, "n"},     {0x1E4A, "N"},     {0x1E4B, "n"},     {0x1E4C, "O"},
    {0x1E4D, "o"},     {0x1E4E, "O"},     {0x1E4F, "o"},     {0x1E50, "O"},     {0x1E51, "o"},
    {0x1E52, "O"},     {0x1E53, "o"},     {0x1E54, "P"},     {0x1E55, "p"},     {0x1E56, "P"},
    {0x1E57, "p"},     {0x1E58, "R"},     {0x1E59, "r"},     {0x1E5A, "R"},     {0x1E5B, "r"},
    {0x1E5C, "R"},     {0x1E5D, "r"},     {0x1E5E, "R"},     {0x1E5F, "r"},     {0x1E60, "S"},
    {0x1E61, "s"},     {0x1E62, "S"},     {0x1E63, "s"},     {0x1E64, "S"},     {0x1E65, "s"},
    {0x1E66, "S"},     {0x1E67, "s"},     {0x1E68, "S"},     {0x1E69, "s"},     {0x1E6A, "T"},
    {0x1E6B, "t"},     {0x1E6C, "T"},     {0x1E6D, "t"},     {0x1E6E, "T"},     {0x1E6F, "t"},
    {0x1E70, "T"},     {0x1E71, "t"},     {0x1E72, "U"},     {0x1E73, "u"},     {0x1E74, "U"},
    {0x1E75, "u"},     {0x1E76, "U"},     {0x1E77, "u"},     {0x1E78, "U"},     {0x1E79, "u"},
    {0x1E7A, "U"},     {0x1E7B, "u"},     {0x1E7C, "V"},     {0x1E7D, "v"},     {0x1E7E, "V"},
    {0x1E7F, "v"},     {0x1E80, "W"},     {0x1E81, "w"},     {0x1E82, "W"},     {0x1E83, "w"},
    {0x1E84, "W"},     {0x1E85, "w"},     {0x1E86, "W"},     {0x1E87, "w"},     {0x1E88, "W"},
    {0x1E89, "w"},     {0x1E8A, "X"},     {0x1E8B, "x"},     {0x1E8C, "X"},     {0x1E8D, "x"},
    {0x1E8E, "Y"},     {0x1E8F, "y"},     {0x1E90, "Z"},     {0x1E91, "z"},     {0x1E92, "Z"},
    {0x1E93, "z"},     {0x1E94, "Z"},     {0x1E95, "z"},     {0x1E96, "h"},     {0x1E97, "t"},
    {0x1E98, "w"},     {0x1E99, "y"},     {0x1E9E, "SS"},    {0x1EA0, "A"},     {0x1EA1, "a"},
    {0x1EA2, "A"},     {0x1EA3, "a"},     {0x1EA4, "A"},     {0x1EA5, "a"},     {0x1EA6, "A"},
    {0x1EA7, "a"},     {0x1EA8, "A"},     {0x1EA9, "a"},     {0x1EAA, "A"},     {0x1EAB, "a"},
    {0x1EAC, "A"},     {0x1EAD, "a"},     {0x1EAE, "A"},     {0x1EAF, "a"},     {0x1EB0, "A"},
    {0x1EB1, "a"},     {0x1EB2, "A"},     {0x1EB3, "a"},     {0x1EB4, "A"},     {0x1EB5, "a"},
    {0x1EB6, "A"},     {0x1EB7, "a"},     {0x1EB8, "E"},     {0x1EB9, "e"},     {0x1EBA, "E"},
    {0x1EBB, "e"},     {0x1EBC, "E"},     {0x1EBD, "e"},     {0x1EBE, "E"},     {0x1EBF, "e"},
    {0x1EC0, "E"},     {0x1EC1, "e"},     {0x1EC2, "E"},     {0x1EC3, "e"},     {0x1EC4, "E"},
    {0x1EC5, "e"},     {0x1EC6, "E"},     {0x1EC7, "e"},     {0x1EC8, "I"},     {0x1EC9, "i"},
    {0x1ECA, "I"},     {0x1ECB, "i"},     {0x1ECC, "O"},     {0x1ECD, "o"},     {0x1ECE, "O"},
    {0x1ECF, "o"},     {0x1ED0, "O"},     {0x1ED1, "o"},     {0x1ED2, "O"},     {0x1ED3, "o"},
    {0x1ED4, "O"},     {0x1ED5, "o"},     {0x1ED6, "O"},     {0x1ED7, "o"},     {0x1ED8, "O"},
    {0x1ED9, "o"},     {0x1EDA, "O"},     {0x1EDB, "o"},     {0x1EDC, "O"},     {0x1EDD, "o"},
    {0x1EDE, "O"},     {0x1EDF, "o"},     {0x1EE0, "O"},     {0x1EE1, "o"},     {0x1EE2, "O"},
    {0x1EE3, "o"},     {0x1EE4, "U"},     {0x1EE5, "u"},     {0x1EE6, "U"},     {0x1EE7, "u"},
    {0x1EE8, "U"},     {0x1EE9, "u"},     {0x1EEA, "U"},     {0x1EEB, "u"},     {0x1EEC, "U"},
    {0x1EED, "u"},     {0x1EEE, "U"},     {0x1EEF, "u"},     {0x1EF0, "U"},     {0x1EF1, "u"},
    {0x1EF2, "Y"},     {0x1EF3, "y"},     {0x1EF4, "Y"},     {0x1EF5, "y"},     {0x1EF6, "Y"},
    {0x1EF7, "y"},     {0x1EF8, "Y"},     {0x1EF9, "y"},     {0x2000, " "},     {0x2001, " "},
    {0x2002, " "},     {0x2003, " "},     {0x2004, " "},     {0x2005, " "},     {0x2006, " "},
    {0x2007, " "},     {0x2008, " "},     {0x2009, " "},     {0x200A, " "},     {0x200B, ""},
    {0x200C, ""},      {0x200D, ""},      {0x2010, "-"},     {0x2011, "-"},     {0x2012, "-"},
    {0x2013, "-"},     {0x2014, "-"},     {0x2015, "-"},     {0x2016, "||"},    {0x2018, "'"},
    {0x2019, "'"},     {0x201A, ","},     {0x201B, "'"},     {0x201C, "\""},    {0x201D, "\""},
    {0x201E, "\""},    {0x201F, "\""},    {0x2020, "+"},     {0x2023, "\x10"},  {0x2024, "."},
    {0x2026, "..."},   {0x2027, "\xFA"},  {0x202F, " "},     {0x2032, "'"},     {0x2033, "\""},
    {0x2039, "<"},     {0x203A, ">"},     {0x2043, "-"},     {0x2044, "/"},     {0x2045, "["},
    {0x2046, "]"},     {0x204E, "*"},     {0x2053, "~"},     {0x205F, " "},     {0x2060, ""},
    {0x2061, ""},      {0x2062, ""},      {0x2063, ""},      {0x2064, ""},      {0x2070, "0"},
    {0x2074, "4"},     {0x2075, "5"},     {0x2076, "6"},     {0x2077, "7"},     {0x2078, "8"},
    {0x2079, "9"},     {0x207A, "+"},     {0x207B, "-"},     {0x2080, "0"},     {0x2081, "1"},
    {0x2082, "2"},     {0x2083, "3"},     {0x2084, "4"},     {0x2085, "5"},     {0x2086, "6"},
    {0x2087, "7"},     {0x2088, "8"},     {0x2089, "9"},     {0x20AC, "EUR"},   {0x2103, "\xF8" "C"},
    {0x2105, "c/o"},   {0x2109, "\xF8" "F"}, {0x2113, "l"},     {0x2116, "No"},    {0x2117, "(P)"},
    {0x2120, "(SM)"},  {0x2122, "(TM)"},  {0x2126, "\xEA"},  {0x212B, "\x8F"},  {0x2153, "1/3"},
    {0x2154, "2/3"},   {0x2155, "1/5"},   {0x215B, "1/8"},   {0x215C, "3/8"},   {0x215D, "5/8"},
    {0x215E, "7/8"},   {0x2160, "I"},     {0x2161, "II"},    {0x2162, "III"},   {0x2163, "IV"},
    {0x2164, "V"},     {0x2165, "VI"},    {0x2166, "VII"},   {0x2167, "VIII"},  {0x2168, "IX"},
    {0x2169, "X"},     {0x216A, "XI"},    {0x216B, "XII"},   {0x2170, "i"},     {0x2171, "ii"},
    {0x2172, "iii"},   {0x2173, "iv"},    {0x2174, "v"},     {0x2175, "vi"},    {0x2176, "vii"},
    {0x2177, "viii"},  {0x2178, "ix"},    {0x2179, "x"},     {0x217A, "xi"},    {0x217B, "xii"},
    {0x21D0, "<="},    {0x21D1, "\x18"},  {0x21D2, "=>"},    {0x21D3, "\x19"},  {0x21D4, "<=>"},
    {0x21E6, "\x1B"},  {0x21E7, "\x18"},  {0x21E8, "\x1A"},  {0x21E9, "\x19"},  {0x2205, "\xED"},
    {0x2208, "\xEE"},  {0x2211, "\xE4"},  {0x2212, "-"},     {0x2215, "/"},     {0x2216, "\\"},
    {0x2217, "*"},     {0x2218, "\xF8"},  {0x2223, "|"},     {0x2225, "||"},    {0x2227, "^"},
    {0x2228, "v"},     {0x2236, ":"},     {0x223C, "~"},     {0x2243, "\xF7"},  {0x2245, "\xF7"},
    {0x224A, "\xF7"},  {0x2260, "!="},    {0x2266, "\xF3"},  {0x2267, "\xF2"},  {0x226A, "<<"},
    {0x226B, ">>"},    {0x22C5, "\xFA"},  {0x22C6, "*"},     {0x22EF, "..."},   {0x2300, "\xED"},
    {0x2308, "\xDA"},  {0x2309, "\xBF"},  {0x230A, "\xC0"},  {0x230B, "\xD9"},  {0x2329, "<"},
    {0x232A, ">"},     {0x239B, "/"},     {0x239C, "\xB3"},  {0x239D, "\\"},    {0x239E, "\\"},
    {0x239F, "\xB3"},  {0x23A0, "/"},     {0x23A1, "\xDA"},  {0x23A2, "\xB3"},  {0x23A3, "\xC0"},
    {0x23A4, "\xBF"},  {0x23A5, "\xB3"},  {0x23A6, "\xD9"},  {0x23A7, "/"},     {0x23A8, "<"},
    {0x23A9, "\\"},    {0x23AA, "\xB3"},  {0x23AB, "\\"},    {0x23AC, ">"},     {0x23AD, "/"},
    {0x23AE, "\xB3"},  {0x2501, "\xC4"},  {0x2503, "\xB3"},  {0x2504, "\xC4"},  {0x2505, "\xC4"},
    {0x2506, "\xB3"},  {0x2507, "\xB3"},  {0x2508, "\xC4"},  {0x2509, "\xC4"},  {0x250A, "\xB3"},
    {0x250B, "\xB3"},  {0x250D, "\xDA"},  {0x250E, "\xDA"},  {0x250F, "\xDA"},  {0x2511, "\xBF"},
    {0x2512, "\xBF"},  {0x2513, "\xBF"},  {0x2515, "\xC0"},  {0x2516, "\xC0"},  {0x2517, "\xC0"},
    {0x2519, "\xD9"},  {0x251A, "\xD9"},  {0x251B, "\xD9"},  {0x251D, "\xC3"},  {0x251E, "\xC3"},
    {0x251F, "\xC3"},  {0x2520, "\xC3"},  {0x2521, "\xC3"},  {0x2522, "\xC3"},  {0x2523, "\xC3"},
    {0x2525, "\xB4"},  {0x2526, "\xB4"},  {0x2527, "\xB4"},  {0x2528, "\xB4"},  {0x2529, "\xB4"},
    {0x252A, "\xB4"},  {0x252B, "\xB4"},  {0x252D, "\xC2"},  {0x252E, "\xC2"},  {0x252F, "\xC2"},
    {0x2530, "\xC2"},  {0x2531, "\xC2"},  {0x2532, "\xC2"},  {0x2533, "\xC2"},  {0x2535, "\xC1"},
    {0x2536, "\xC1"},  {0x2537, "\xC1"},  {0x2538, "\xC1"},  {0x2539, "\xC1"},  {0x253A, "\xC1"},
    {0x253B, "\xC1"},  {0x253D, "\xC5"},  {0x253E, "\xC5"},  {0x253F, "\xC5"},  {0x2540, "\xC5"},
    {0x2541, "\xC5"},  {0x2542, "\xC5"},  {0x2543, "\xC5"},  {0x2544, "\xC5"},  {0x2545, "\xC5"},
    {0x2546, "\xC5"},  {0x2547, "\xC5"},  {0x2548, "\xC5"},  {0x2549, "\xC5"},  {0x254A, "\xC5"},
    {0x254B, "\xC5"},  {0x254C, "\xC4"},  {0x254D, "\xC4"},  {0x254E, "\xB3"},  {0x254F, "\xB3"},
    {0x256D, "\xDA"},  {0x256E, "\xBF"},  {0x256F, "\xD9"},  {0x2570, "\xC0"},  {0x2571, "/"},
    {0x2572, "\\"},    {0x2573, "X"},     {0x2574, "\xC4"},  {0x2575, "\xB3"},  {0x2576, "\xC4"},
    {0x2577, "\xB3"},  {0x2578, "\xC4"},  {0x2579, "\xB3"},  {0x257A, "\xC4"},  {0x257B, "\xB3"},
    {0x257C, "\xC4"},  {0x257D, "\xB3"},  {0x257E, "\xC4"},  {0x257F, "\xB3"},  {0x2581, "_"},
    {0x2582, "\xDC"},  {0x2583, "\xDC"},  {0x2585, "\xDC"},  {0x2586, "\xDB"},  {0x2587, "\xDB"},
    {0x2589, "\xDB"},  {0x258A, "\xDB"},  {0x258B, "\xDD"},  {0x258D, "\xDD"},  {0x258E, "\xDD"},
    {0x258F, "\xB3"},  {0x2594, "\xDF"},  {0x2595, "\xB3"},  {0x2596, "\xDC"},  {0x2597, "\xDC"},
    {0x2598, "\xDF"},  {0x2599, "\xDB"},  {0x259A, "\xB1"},  {0x259B, "\xDB"},  {0x259C, "\xDB"},
    {0x259D, "\xDF"},  {0x259E, "\xB1"},  {0x259F, "\xDB"},  {0x25AA, "\xFE"},  {0x25B4, "\x1E"},
    {0x25B6, "\x10"},  {0x25B8, "\x10"},  {0x25BE, "\x1F"},  {0x25C0, "\x11"},  {0x25C2, "\x11"},
    {0x25C6, "\x04"},  {0x25CF, "\x07"},  {0x25E6, "o"},     {0x2605, "*"},     {0x2606, "*"},
    {0x2713, "\xFB"},  {0x2714, "\xFB"},  {0x2715, "x"},     {0x2716, "x"},     {0x2717, "x"},
    {0x2718, "x"},     {0x2731, "*"},     {0x2732, "*"},     {0x2733, "*"},     {0x2736, "*"},
    {0x2794, "\x1A"},  {0x279C, "\x1A"},  {0x279D, "\x1A"},  {0x279E, "\x1A"},  {0x27A1, "\x1A"},
    {0x27E6, "["},     {0x27E7, "]"},     {0x27E8, "<"},     {0x27E9, ">"},     {0x27F5, "\x1B"},
    {0x27F6, "\x1A"},  {0x27F7, "\x1D"},  {0x2A7D, "\xF3"},  {0x2A7E, "\xF2"},  {0x2B05, "\x1B"},
    {0x2B06, "\x18"},  {0x2B07, "\x19"},  {0x3000, " "},     {0xFB00, "ff"},    {0xFB01, "fi"},
    {0xFB02, "fl"},    {0xFB03, "ffi"},   {0xFB04, "ffl"},   {0xFB05, "st"},    {0xFB06, "st"},
    {0xFEFF, ""},
};
// clang-format on

// Whole blocks of characters with one rule: fullwidth ASCII is ASCII, and
// combining marks and variation selectors take no column on a terminal,
// so they are dropped (the letter they sit on stays).
struct LookAlikeRange {
  // Both ends belong to the range.
  char32_t first, last;
  // True maps each character to the ASCII character at the same distance from the range's start;
  // false makes the whole range vanish. A range marked true may span no more characters than
  // kPrintableAscii holds.
  bool fullwidth;
};
// The ranges do not overlap, so their order has no effect on the result; the search is a plain
// walk, unlike that of the table above. U+FEFF falls in the gap between the last two ranges and is
// therefore a table entry.
constexpr LookAlikeRange kLookAlikeRanges[] = {
    {0x0300, 0x036F, false}, {0x1AB0, 0x1AFF, false}, {0x1DC0, 0x1DFF, false}, {0x20D0, 0x20FF, false},
    {0xFE00, 0xFE0F, false}, {0xFE20, 0xFE2F, false}, {0xFF01, 0xFF5E, true},
};

// A letter and the combining mark after it as the one character they make
// (text written decomposed, as macOS names its files): the Latin-1 letters
// with grave, acute, circumflex, tilde, diaeresis, ring and cedilla.
struct Composition {
  // Each mark has a single row here. All of these marks also lie in the range U+0300 to U+036F, so
  // one that is not composed with its letter turns into empty text in LookAlike.
  char32_t mark;
  // ASCII letters only: Composed does not search this for a base of 0x80 or above.
  std::string_view bases;
  std::u32string_view composed;
};
// When adding a letter, put it at the same position in both strings of the row. The row for U+0308
// has a small y but no capital Y: the capital is U+0178, outside Latin-1, so that pair is left
// uncomposed and the Y stays plain.
constexpr Composition kCompositions[] = {
    {0x0300, "AEIOUaeiou", U"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
    {0x0301, "AEIOUYaeiouy", U"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
    {0x0302, "AEIOUaeiou", U"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
    {0x0303, "ANOano", U"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
    {0x0308, "AEIOUaeiouy", U"\u00C4\u00CB\u00CF\u00D6\u00DC\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
    {0x030A, "Aa", U"\u00C5\u00E5"},
    {0x0327, "Cc", U"\u00C7\u00E7"},
};

// Starts at "!" and not at the blank, because the fullwidth range starts at U+FF01, the fullwidth
// "!". The wide blank U+3000 is handled by the table instead. LookAlike hands out views into this
// text, so it has to live as long as the program.
constexpr std::string_view kPrintableAscii =
    "!\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~";
// 0x5E is 94, the number of characters from U+FF01 to U+FF5E with both ends counted. A character
// lost or doubled in the text would shift all those after it; this catches the change in length,
// though not two characters swapped.
static_assert(kPrintableAscii.size() == 0x5E);

}  // namespace

// Two results must be kept apart: an empty view means the character is to be dropped, nullopt
// means there is no look-alike for it. Nullopt does not say the character cannot be shown: plain
// "A" gets it too, as the table starts at U+00A4, so the code page itself has to be asked
// separately. The text may be longer than one byte, as U+2026 gives "...", so columns must be
// counted from the result. The views point at constant data and stay valid.
std::optional<std::string_view> LookAlike(char32_t c) {
  // Going through the ranges first spares the table an entry for every mark and every fullwidth
  // character.
  for (const LookAlikeRange& r : kLookAlikeRanges) {
    // Past this line c is at least r.first, so the unsigned subtraction below cannot wrap.
    if (c < r.first || c > r.last) continue;
    // The empty view is spelled out because a bare "return {}" would give nullopt, and a combining
    // mark such as U+0301 would then count as having no look-alike.
    if (!r.fullwidth) return std::string_view();
    // U+FF21, the fullwidth "A", lies 0x20 after U+FF01, and position 0x20 of the ASCII text,
    // counted from "!" (0x21), is 0x41, "A".
    return kPrintableAscii.substr(c - r.first, 1);
  }
  auto end = std::end(kLookAlikes);
  // Finds the first entry whose character is not below c, which need not be c itself: for U+00A5
  // it stops at U+00A6. The comparison takes the entry on the left and the character on the right,
  // the order std::lower_bound calls it in.
  auto it = std::lower_bound(std::begin(kLookAlikes), end, c,
                             [](const LookAlikeEntry& e, char32_t v) { return e.unicode < v; });
  // The test against end has to come first: for a character above the last entry, U+FEFF, such as
  // U+1F600, there is no entry to read. The second test turns away a neighbour, like U+00A6 found
  // for U+00A5.
  if (it == end || it->unicode != c) return std::nullopt;
  // The view's length is counted here, up to the terminating zero byte.
  return std::string_view(it->text);
}

// Gives nullopt when the pair is not in the list, and the caller still holds both characters to
// treat one by one. Only a single mark is joined: a composed result is 0x80 or above, so passing
// it back as the base with a second mark finds nothing. The letter comes first and the mark
// second, the order they have in decomposed text.
std::optional<char32_t> Composed(char32_t base, char32_t mark) {
  for (const Composition& c : kCompositions) {
    // Without the test against 0x80 the cast would keep just the low byte: U+0141 would become
    // 0x41, "A", and with U+0300 wrongly yield U+00C0.
    const size_t at = base < 0x80 ? c.bases.find(char(base)) : std::string_view::npos;
    // The letter may well be found in the row of another mark, so both conditions are needed. For
    // "n" with U+0303 the position in "ANOano" is 4, and element 4 of the composed text is U+00F1.
    if (c.mark == mark && at != std::string_view::npos) return c.composed[at];
  }
  return std::nullopt;
}

// Writes at least four hex digits and more where needed: U+00E9 keeps its leading zeros, U+1F600
// takes five digits. It accepts any value, whether or not it is a valid character.
std::string CodePointName(char32_t c) {
  // Even a full 32-bit value fits: "U+", eight digits and the final zero make 11 bytes.
  char buf[16];
  // The cast gives %X the unsigned int it expects, since a variadic call does not convert the
  // argument to match the format.
  std::snprintf(buf, sizeof buf, "U+%04X", unsigned(c));
  // The return type makes a std::string copy of the text, so nothing refers to the local buffer
  // after the call.
  return buf;
}

}  // namespace docview
