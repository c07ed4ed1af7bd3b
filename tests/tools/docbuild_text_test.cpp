// Reading the builder's input: code page 437 conversion, look-alikes,
// emphasis and colour escapes, page breaking and folding, with the errors
// and their positions.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "docbuild/docbuild.h"
#include "tools/docbuild_run.h"

namespace docview {
namespace {

std::string Utf8(char32_t c) {
  std::string s;
  if (c < 0x80) {
    s += char(c);
  } else if (c < 0x800) {
    s += char(0xC0 | (c >> 6));
    s += char(0x80 | (c & 0x3F));
  } else {
    s += char(0xE0 | (c >> 12));
    s += char(0x80 | ((c >> 6) & 0x3F));
    s += char(0x80 | (c & 0x3F));
  }
  return s;
}

ConvertedText Convert(std::string_view text, TextOptions o = {}) {
  o.name = "in.txt";
  return ConvertText(text, o);
}

// The lines of a one-page conversion.
std::vector<std::string> Lines(std::string_view text, const TextOptions& o = {}) {
  ConvertedText t = Convert(text, o);
  EXPECT_TRUE(t.ok()) << t.error;
  if (!t.ok() || t.pages.empty()) return {};
  EXPECT_EQ(t.pages.size(), 1u);
  return t.pages[0];
}

// An input and the one document line it gives.
struct LineCase {
  std::string in, out;
};
template <size_t N>
void ExpectLines(const LineCase (&cases)[N]) {
  for (const LineCase& c : cases) EXPECT_EQ(Lines(c.in), std::vector<std::string>{c.out}) << c.in;
}

TEST(Cp437, EveryGlyphMapsBackToItsByte) {
  for (int b = 1; b < 256; ++b) {
    char32_t c = Cp437Glyph(uint8_t(b));
    ASSERT_EQ(Cp437ByteFor(c), std::optional<uint8_t>(uint8_t(b))) << "byte " << b;
    // Control codes of the input (tab, line feed, ...) arrive as their glyphs.
    if (b < 0x20 || b == 0x7F) {
      EXPECT_GE(c, 0x80u) << "byte " << b;
    }
  }
  EXPECT_EQ(Cp437ByteFor(0x263A), 1);     // ☺
  EXPECT_EQ(Cp437ByteFor(0x2302), 127);   // ⌂
  EXPECT_EQ(Cp437ByteFor(0x2554), 0xC9);  // ╔
  EXPECT_EQ(Cp437ByteFor(0x00A0), 0xFF);  // no-break space
  EXPECT_FALSE(Cp437ByteFor(0).has_value());
  EXPECT_FALSE(Cp437ByteFor(0x2010).has_value());
}

TEST(Cp437, AllGlyphsAsUtf8GiveTheirBytes) {
  std::string text, expected;
  for (int b = 1; b < 256; ++b) {
    text += Utf8(Cp437Glyph(uint8_t(b)));
    expected += char(b);
  }
  // At most 255 bytes go into a page block line.
  TextOptions o;
  o.maxLineBytes = kMaxBlockLine;
  EXPECT_EQ(Lines(text, o), std::vector<std::string>{expected});
  EXPECT_EQ(Cp437ToUtf8(expected), text);
}

TEST(Cp437, LookAlikesAreCountedWithTheFirstPosition) {
  const LineCase cases[] = {
      {"a\u2010b", "a-b"},
      {"\u2013\u2014\u2212", "---"},
      {"\u201Cq\u201D \u2018s\u2019", "\"q\" 's'"},
      {"\u00A9 \u00AE \u2122", "(c) (R) (TM)"},
      {"wait\u2026", "wait..."},
      {"a\u2009b", "a b"},
      {"zero\u200Bwidth", "zerowidth"},
      {"\u2192 \u2022", "\x1A \x07"},  // glyphs: no replacement
      // Box pieces as the single-line piece with the same arms.
      {"\u250F\u2501\u2533\u2513 \u2542 \u257F", "\xDA\xC4\xC2\xBF \xC5 \xB3"},
      // The tall brackets groff draws with pieces, and ceiling and floor.
      {"\u23A7\u23AA\u23A8\u23AA\u23A9 \u2308\u230B", "/\xB3<\xB3\\ \xDA\xD9"},
      {"\u2266 \u2267 \u2211 \u2205 \u226A", "\xF3 \xF2 \xE4 \xED <<"},
      {"\u2581\u2586\u258E \u25B6\u25C0 \u27F6", "_\xDB\xDD \x10\x11 \x1A"},
      // Letters without their accents; a decomposed accent that makes no
      // letter of the code page is dropped.
      {"\u0101\u01CD\u1EBF\u0142 x\u0301 A\u0300", "aAel x A"},
      {"\uFF26\uFF55\uFF4C\uFF4C\uFF01", "Full!"},
      {"\uFB00 \u216B", "ff XII"},
  };
  ExpectLines(cases);
  // Letters of other alphabets that merely look Latin are no look-alikes.
  for (char32_t c : {0x0430, 0x043E, 0x0440, 0x0391, 0x039F, 0x03BF}) {
    EXPECT_FALSE(LookAlike(c).has_value()) << CodePointName(c);
  }
  ConvertedText t = Convert("plain\nab \u2010 c \u201C\n");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.replacements, 2);
  EXPECT_EQ(t.firstReplacement.line, 2);
  EXPECT_EQ(t.firstReplacement.column, 4);
  EXPECT_EQ(t.firstReplaced, 0x2010u);
  EXPECT_EQ(Convert("\u2192").replacements, 0);
}

// Text written decomposed (a letter, then its combining accent, as macOS
// writes file names) keeps the letters code page 437 has, as the terminal
// shows them; no replacement is counted for them.
TEST(Cp437, DecomposedLettersAreComposed) {
  const LineCase cases[] = {
      {"cafe\u0301 cre\u0300me", "caf\x82 cr\x8Ame"},
      {"E\u0301cole A\u030Angstro\u0308m",
       "\x90"
       "cole \x8F"
       "ngstr\x94m"},
      {"fac\u0327ade man\u0303ana u\u0308ber y\u0308",
       "fa\x87"
       "ade ma\xA4"
       "ana \x81"
       "ber \x98"},
      {"a\u0302 e\u0300 i\u0308 o\u0302 u\u0300", "\x83 \x8A \x8B \x93 \x97"},
      // Only the first mark joins the letter; a second one is dropped.
      {"e\u0301\u0301x", "\x82x"},
      {"e\u0301\u0308x", "\x82x"},
      // man's bold and underline of a decomposed letter.
      {"e\u0301\be\u0301 _\be\u0301",
       Code(kBoldColour, ' ') + "\x82" + Code(' ', ' ') + " " + Code(kUnderlineColour, ' ') + "\x82"},
      // A mark after a letter of the code page that is not ASCII, or after
      // a look-alike, is dropped as before.
      {"\u00E9\u0301 \u0101\u0301", "\x82 a"},
  };
  ExpectLines(cases);
  EXPECT_EQ(Convert("cafe\u0301 E\u0301\n").replacements, 0);
  EXPECT_EQ(Convert("cafe\u0301\n", {.strict = true}).error, "");
}

TEST(Cp437, CharactersWithoutALookAlikeBecomeQuestionMarks) {
  ConvertedText t = Convert("ok\n\u4E2D\u6587 \U0001F600 \u041F\u0440\u0438 \uFFFD \u2014\n");
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.pages[0], (std::vector<std::string>{"ok", "?? ? ??? ? -"}));
  EXPECT_EQ(t.replacements, 8);
  EXPECT_EQ(t.unknownReplaced, 7);
  EXPECT_EQ(t.firstReplacement.line, 2);
  EXPECT_EQ(t.firstReplacement.column, 1);
  EXPECT_EQ(t.firstReplaced, 0x4E2Du);
  EXPECT_EQ(ReplacementSummary(8, 7),
            "replaced 8 character(s) missing from code page 437, 1 with look-alikes and 7 with \"?\"");
  EXPECT_EQ(ReplacementSummary(2, 2), "replaced 2 character(s) missing from code page 437 with \"?\"");
  EXPECT_EQ(ReplacementSummary(2, 0), "replaced 2 character(s) missing from code page 437 with look-alikes");
}

TEST(Cp437, ErrorsNameFileLineAndColumn) {
  TextOptions strict;
  strict.strict = true;
  struct Case {
    std::string in;
    TextOptions o;
    std::string error;
  };
  const Case cases[] = {
      {"ok\nab\u2010", strict,
       "in.txt:2:3: U+2010 is not in code page 437 (--strict refuses the look-alike \"-\")"},
      {"x\n\nsmile \U0001F600", strict,
       "in.txt:3:7: U+1F600 has no code page 437 equivalent (--strict refuses to replace it with \"?\")"},
      {"\u4E2D", strict,
       "in.txt:1:1: U+4E2D has no code page 437 equivalent (--strict refuses to replace it with \"?\")"},
      {"ab\xC3(", {}, "in.txt:1:3: invalid UTF-8 (truncated sequence); use --cp437 for code page 437 input"},
      {"\xFF", {}, "in.txt:1:1: invalid UTF-8 (byte 0xFF); use --cp437 for code page 437 input"},
      {"\xC0\x80",
       {},
       "in.txt:1:1: invalid UTF-8 (overlong or out of range); use --cp437 for code page 437 input"},
      {"bell\x07", {}, "in.txt:1:5: control character U+0007 in the text"},
      {"\bx", {}, "in.txt:1:1: backspace with no character before it to overstrike"},
      {"ab\x1B[2Jc",
       {},
       "in.txt:1:3: unsupported escape sequence ESC [2J (only colour and style escapes are read)"},
      {"\x1B"
       "7",
       {},
       "in.txt:1:1: unsupported escape sequence ESC 7 (only colour and style escapes are read)"},
      {"x\x1B[3A",
       {},
       "in.txt:1:2: unsupported escape sequence ESC [3A (only colour and style escapes are read)"},
      {"x\x1B]0;title\nx", {}, "in.txt:1:2: unterminated escape sequence"},
      {"x\x1B", {}, "in.txt:1:2: unterminated escape sequence"},
      {"x\x1B[31", {}, "in.txt:1:2: unterminated escape sequence"},
  };
  for (const Case& c : cases) {
    ConvertedText t = Convert(c.in, c.o);
    EXPECT_EQ(t.error, c.error) << c.in;
    EXPECT_TRUE(t.pages.empty());
  }
}

TEST(InputText, LineEndsTabsAndByteOrderMark) {
  EXPECT_EQ(Lines("\xEF\xBB\xBFone\r\ntwo\r\n"), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(Lines("no newline"), std::vector<std::string>{"no newline"});
  EXPECT_EQ(Lines("\n\nx\n"), (std::vector<std::string>{"", "", "x"}));
  EXPECT_EQ(Lines("a\tb\n12345678\tc\n\td"),
            (std::vector<std::string>{"a       b", "12345678        c", "        d"}));
  TextOptions four;
  four.tabWidth = 4;
  EXPECT_EQ(Lines("ab\tc", four), std::vector<std::string>{"ab  c"});
  // Colour codes take no column when tabs are expanded.
  EXPECT_EQ(Lines("\x1B[31mab\x1B[0m\tc"),
            std::vector<std::string>{Code(4, ' ') + "ab" + Code(' ', ' ') + "      c"});
}

TEST(InputText, OverstrikesBecomeColours) {
  const std::string bold = Code(kBoldColour, ' '), under = Code(kUnderlineColour, ' '),
                    both = Code(kBoldUnderlineColour, ' '), plain = Code(' ', ' ');
  const LineCase cases[] = {
      {"N\bNA\bAM\bME\bE", bold + "NAME"},
      {"_\bf_\bi_\bl_\be x", under + "file" + plain + " x"},
      {"x_\bb\bby", "x" + both + "b" + plain + "y"},
      {"a\b_", under + "a"},
      {"+\bo", "o"},  // an overprint shows what was struck last
      {"l\bls \xE2\x80\x90\b\xE2\x80\x90x", bold + "l" + plain + "s " + bold + "-" + plain + "x"},
      // An overstruck underscore is as the text around it: underlined in
      // underlined text, else bold.
      {"_\b_", bold + "_"},
      {"_\bf_\b__\bb", under + "f_b"},
      {"_\b__\bb_\ba_\br x", under + "_bar" + plain + " x"},
      {"_\bx_\b_", under + "x_"},
      {"f\bfo\bo_\b_b\bb", bold + "fo_b"},
  };
  ExpectLines(cases);
}

TEST(InputText, SgrEscapesBecomeColours) {
  const LineCase cases[] = {
      {"\x1B[31mred\x1B[0m.", Code(4, ' ') + "red" + Code(' ', ' ') + "."},
      {"\x1B[1;34mb\x1B[22mn", Code(9, ' ') + "b" + Code(1, ' ') + "n"},
      {"\x1B[92;44mg\x1B[39mx\x1B[49my", Code(10, 1) + "g" + Code(' ', 1) + "x" + Code(' ', ' ') + "y"},
      {"\x1B[107;30mw", Code(0, 15) + "w"},
      {"\x1B[mx\x1B[1mb\x1B[0m", "x" + Code(kBoldColour, ' ') + "b"},  // no code at the end of a line
      {"\x1B[4mu\x1B[24mv", Code(kUnderlineColour, ' ') + "u" + Code(' ', ' ') + "v"},
      {"a\x1B[K\x1B[0Kb", "ab"},
      {"\x1B[01;31m\x1B[Kmatch\x1B[m\x1B[K", Code(12, ' ') + "match"},  // grep --color
      {"\x1B[2md\x1B[22m", Code(kDimColour, ' ') + "d"},
      {"\x1B[1;2;34mx", Code(1, ' ') + "x"},  // dim takes the dark half of a colour
      {"\x1B[3mi\x1B[23mn", Code(kUnderlineColour, ' ') + "i" + Code(' ', ' ') + "n"},
      // Reverse swaps the colours; the text colour's are those of 0x07.
      {"\x1B[7mr\x1B[27mn", Code(0, 7) + "r" + Code(' ', ' ') + "n"},
      {"\x1B[31;44;7mx", Code(1, 4) + "x"},
      // 256 and direct colours: the nearest of the 16.
      {"\x1B[38;5;196mr\x1B[48;5;21mb\x1B[38;5;9mc",
       Code(4, ' ') + "r" + Code(4, 1) + "b" + Code(12, 1) + "c"},
      {"\x1B[38;5;244mg\x1B[38;5;232mk", Code(7, ' ') + "g" + Code(0, ' ') + "k"},
      {"\x1B[38;2;255;255;0my\x1B[48;2;10;10;10mk", Code(14, ' ') + "y" + Code(14, 0) + "k"},
      {"\x1B[38:5:2mg\x1B[38:2::0:0:170mb\x1B[4:0mn", Code(2, ' ') + "g" + Code(1, ' ') + "bn"},
      {"\x1B[4:3mu", Code(kUnderlineColour, ' ') + "u"},
  };
  ExpectLines(cases);
  // A colour goes on over line ends, but every document line states it.
  EXPECT_EQ(Lines("\x1B[33mone\ntwo\x1B[0m\nthree"),
            (std::vector<std::string>{Code(6, ' ') + "one", Code(6, ' ') + "two", "three"}));
}

TEST(InputText, EscapesThatChangeNoTextAreLeftOutAndCounted) {
  const std::string bold = Code(kBoldColour, ' ');
  struct Case {
    std::string in, out;
    int ignored;
  };
  const Case cases[] = {
      {"\x1B[5mblink\x1B[25m", "blink", 2},
      {"\x1B[1;9mx", bold + "x", 1},  // the rest of the sequence is read
      {"\x1B[58;5;3mu", "u", 1},      // an underline colour with its arguments
      {"\x1B[58;2;1;2;3;1mb", bold + "b", 1},
      {"\x1B[38;5;300mx\x1B[38;5mx", "xx", 2},
      {"\x1B[>4;2mx", "x", 1},  // a keyboard mode, not a style
      {"\x1B]0;title\x07t", "t", 1},
      {"\x1B]8;;http://example.com/\x1B\\link\x1B]8;;\x1B\\ end", "link end",
       0},                          // a hyperlink keeps its text
      {"\x1B(B\x1B[mx", "x", 0},    // tput sgr0 chooses the ordinary set
      {"\x1B(0qq\x1B(B", "qq", 1},  // line drawing is not followed
      {"\x1B[?25lx\x1B[?25h", "x", 2},
      {"\x1B[3Kx", "x", 1},
  };
  for (const Case& c : cases) {
    ConvertedText t = Convert(c.in);
    ASSERT_TRUE(t.ok()) << t.error;
    EXPECT_EQ(t.pages[0], std::vector<std::string>{c.out}) << c.in;
    EXPECT_EQ(t.ignoredEscapes, c.ignored) << c.in;
  }
  ConvertedText t = Convert("a\nb\x1B[5mc\x1B[6m");
  EXPECT_EQ(t.ignoredEscapes, 2);
  EXPECT_EQ(t.firstIgnoredEscape.line, 2);
  EXPECT_EQ(t.firstIgnoredEscape.column, 2);
}

TEST(InputText, ColouredInputIsNoted) {
  for (const char* in : {"\x1B[31mx", "\x1B[7mx", "\x1B[48;5;1mx", "\x1B[38;2;1;2;3mx"}) {
    EXPECT_TRUE(Convert(in).coloured) << in;
  }
  // Emphasis alone takes its colours from the text colour.
  for (const char* in : {"plain", "\x1B[1mx", "b\bb _\bu", "\x1B[4;2;3mx\x1B[0m", "\x1B[39;49mx"}) {
    EXPECT_FALSE(Convert(in).coloured) << in;
  }
  TextOptions raw;
  raw.cp437Input = true;
  EXPECT_TRUE(Convert(std::string("a\0\x04 b", 5), raw).coloured);
  EXPECT_FALSE(Convert(std::string("a\0  b", 5), raw).coloured);
}

TEST(InputText, CarriageReturnWritesOverTheLine) {
  const std::string bold = Code(kBoldColour, ' '), plain = Code(' ', ' ');
  const LineCase cases[] = {
      {"10%\r50%\r100%", "100%"},
      {"abcdef\rXY", "XYcdef"},
      {"\x1B[32mlong text\r\x1B[0mab", "ab" + Code(2, ' ') + "ng text"},
      {"progress 50%\r\x1B[Kdone", "done"},
      {"abcdef\r\x1B[2Kxy", "xy"},
      {"abcdef\rab\x1B[1K", "   def"},
      {"a\tb\rx", "x       b"},  // a tab moves over what is there
      {"abc\r\td", "abc     d"},
      {"ab\rA\bA", bold + "A" + plain + "b"},
      {"one\r\n", "one"},
      {"text\r", "text"},
  };
  ExpectLines(cases);
}

TEST(InputText, TrailingBlanksAreDropped) {
  const LineCase cases[] = {
      {"abc   ", "abc"},
      {"a\t", "a"},
      {"   ", ""},
      // Blanks with a background of their own show.
      {"\x1B[44mab  \x1B[0m  ", Code(' ', 1) + "ab  "},
      {"\x1B[7m  \x1B[0m ", Code(0, 7) + "  "},
  };
  ExpectLines(cases);
  TextOptions raw;
  raw.cp437Input = true;
  const std::string coloured = std::string("ab\0 \x01  ", 7);
  EXPECT_EQ(Lines(coloured + "\n" + std::string("ab\0  ", 5) + "  ", raw),
            (std::vector<std::string>{coloured, std::string("ab\0  ", 5)}));
  // Before the length is checked.
  EXPECT_EQ(Lines(std::string(154, 'x') + std::string(20, ' ')),
            std::vector<std::string>{std::string(154, 'x')});
}

TEST(InputText, Cp437InputTakesBytesAndColourCodesAsTheyAre) {
  TextOptions o;
  o.cp437Input = true;
  o.maxLineBytes = kMaxBlockLine;
  std::string high;
  for (int b = 0x80; b < 0x100; ++b) high += char(b);
  // A colour code's bytes may be anything, even a line feed.
  std::string coloured = std::string("a") + Code('\n', 1) + "b" + Code(' ', ' ') + "\xFC\xFD\xFE\xFF";
  ConvertedText t = Convert(high + "\n" + coloured + "\n\x01\x02\x7F\xEF\xBB\xBF", o);
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.pages[0], (std::vector<std::string>{high, coloured, "\x01\x02\x7F\xEF\xBB\xBF"}));
  EXPECT_EQ(Convert(std::string("ab\0\x01", 4), o).error,
            "in.txt:1:3: colour code (byte 0) without its two colour bytes");
  // In UTF-8 a byte 0 is no text at all: the input is taken for binary data.
  EXPECT_EQ(Convert(std::string("\0", 1)).error,
            "in.txt: this looks like binary data, not text (byte 0 at offset 0)");
}

TEST(InputText, PagesBreakAtFormFeedsAndAtTheLineCount) {
  TextOptions three;
  three.linesPerPage = 3;
  using Pages = std::vector<std::vector<std::string>>;
  struct Case {
    std::string in;
    Pages pages;
  };
  const Case cases[] = {
      {"", Pages{{}}},
      {"1\n2\n3\n4\n5\n6\n7", Pages{{"1", "2", "3"}, {"4", "5", "6"}, {"7"}}},
      {"1\n2\n3\n\f4", Pages{{"1", "2", "3"}, {"4"}}},  // a full page needs no empty one after it
      {"1\n\f\n2", Pages{{"1"}, {"2"}}},                // a line holding only a feed gives no line
      {"1\f2\n", Pages{{"1"}, {"2"}}},
      {"1\n\f\f2\n", Pages{{"1"}, {}, {"2"}}},  // two feeds leave an empty page
      {"1\n\f", Pages{{"1"}}},                  // a last feed ends the last page
      {"\f1", Pages{{}, {"1"}}},
  };
  for (const Case& c : cases) {
    ConvertedText t = Convert(c.in, three);
    ASSERT_TRUE(t.ok()) << t.error;
    EXPECT_EQ(t.pages, c.pages) << c.in;
  }
}

TEST(InputText, InputLinesMapToTheirDocumentPlace) {
  TextOptions o;
  o.linesPerPage = 2;
  o.wrap = 3;
  ConvertedText t = Convert("a\nbbbbbbb\n\fc\n\f\nd", o);
  ASSERT_TRUE(t.ok()) << t.error;
  using P = std::pair<int, int>;
  // Line 4 holds only a feed and leads to the line after it.
  EXPECT_EQ(t.pages, (std::vector<std::vector<std::string>>{{"a", "bbb"}, {"bbb", "b"}, {"c"}, {"d"}}));
  ASSERT_EQ(t.placeOfInputLine.size(), 6u);
  EXPECT_EQ(t.placeOfInputLine[1], P(0, 0));
  EXPECT_EQ(t.placeOfInputLine[2], P(0, 1));
  EXPECT_EQ(t.placeOfInputLine[3], P(2, 0));
  EXPECT_EQ(t.placeOfInputLine[4], P(3, 0));
  EXPECT_EQ(t.placeOfInputLine[5], P(3, 0));
}

TEST(InputText, LongLinesAreFoldedWhereTheirBytesRunOut) {
  TextOptions o;  // line tables: 154 bytes
  EXPECT_EQ(Lines(std::string(154, 'x')), std::vector<std::string>{std::string(154, 'x')});
  ConvertedText t = Convert("ok\n" + std::string(155, 'x') + "\n" + std::string(400, 'y'), o);
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.pages[0], (std::vector<std::string>{"ok", std::string(154, 'x'), "x", std::string(154, 'y'),
                                                  std::string(154, 'y'), std::string(92, 'y')}));
  EXPECT_EQ(t.foldedLines, 2);
  EXPECT_EQ(t.firstFoldedLine, 2);
  // Colour codes count: 150 characters and two codes are 156 bytes; the
  // colour goes on in the folded part.
  EXPECT_EQ(
      Lines("\x1B[31m" + std::string(75, 'r') + "\x1B[32m" + std::string(75, 'g'), o),
      (std::vector<std::string>{Code(4, ' ') + std::string(75, 'r') + Code(2, ' ') + std::string(73, 'g'),
                                Code(2, ' ') + "gg"}));
  o.maxLineBytes = kMaxBlockLine;
  EXPECT_EQ(Convert(std::string(255, 'x'), o).foldedLines, 0);
  EXPECT_EQ(Lines(std::string(256, 'x'), o), (std::vector<std::string>{std::string(255, 'x'), "x"}));
  // --strict folds nothing; it says what would keep the line, and with
  // line tables of a document that may not have page blocks (--popup) only
  // --wrap.
  o.strict = true;
  EXPECT_EQ(
      Convert(std::string(256, 'x'), o).error,
      "in.txt:1: line longer than the 255 bytes a line holds in page blocks; --strict does not fold it: use "
      "--wrap N (--wrap 135 keeps everything the viewer can show)");
  o.maxLineBytes = kMaxTableLine;
  EXPECT_EQ(
      Convert("ok\n\x1B[1m" + std::string(155, 'x'), o).error,
      "in.txt:2: line longer than the 154 bytes a line holds in line tables (colour codes count 3 each); "
      "--strict does not fold it: use --wrap N (--wrap 135 keeps everything the viewer can show) or "
      "--storage "
      "compressed (255 a line)");
  o.blocksAllowed = false;
  EXPECT_EQ(
      Convert(std::string(155, 'x'), o).error,
      "in.txt:1: line longer than the 154 bytes a line holds in line tables; --strict does not fold it: use "
      "--wrap N (--wrap 135 keeps everything the viewer can show)");
  o.wrap = 100;  // what --wrap asks is no loss
  EXPECT_EQ(Convert(std::string(155, 'x'), o).foldedLines, 0);
  // Colour codes alone can still be too many for one line.
  TextOptions cp437;
  cp437.cp437Input = true;
  std::string codes;
  for (int i = 0; i < 60; ++i) codes += Code(char(i % 16), ' ');
  EXPECT_EQ(Convert("x" + codes + "y", cp437).error,
            "in.txt:1: line of 181 bytes (colour codes count 3 each); line tables hold 154");

  TextOptions wrap;
  wrap.wrap = 4;
  EXPECT_EQ(Lines("abcdefghij\nab"), (std::vector<std::string>{"abcdefghij", "ab"}));
  EXPECT_EQ(Lines("abcdefghij\nabcd", wrap), (std::vector<std::string>{"abcd", "efgh", "ij", "abcd"}));
  // Colour codes take no column, and the colour goes on in the next part.
  EXPECT_EQ(
      Lines("ab\x1B[31mcdef\x1B[0mgh", wrap),
      (std::vector<std::string>{"ab" + Code(4, ' ') + "cd", Code(4, ' ') + "ef" + Code(' ', ' ') + "gh"}));
  TextOptions raw = wrap;
  raw.cp437Input = true;
  EXPECT_EQ(Lines(std::string("a\0\x04\x01"
                              "bcdef",
                              9),
                  raw),
            (std::vector<std::string>{std::string("a\0\x04\x01"
                                                  "bcd",
                                                  7),
                                      std::string("\0\x04\x01"
                                                  "ef",
                                                  5)}));
}

TEST(InputText, WrapFoldsWhereTheStorageFormRunsOutOfBytes) {
  // 77 columns, each in another colour than the one before: 4 bytes each.
  std::string in;
  for (int i = 0; i < 77; ++i) in += std::string(i % 2 ? "\x1B[31m" : "\x1B[32m") + char('a' + i % 26);
  TextOptions o;
  o.strict = true;
  EXPECT_FALSE(Convert(in, o).ok());
  o.strict = false;
  o.wrap = 80;
  std::vector<std::string> parts = Lines(in, o);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].size(), 152u);
  EXPECT_EQ(parts[1].size(), 152u);
  EXPECT_EQ(parts[2], Code(2, ' ') + "y");
  EXPECT_EQ(parts[0].substr(0, 8), Code(2, ' ') + "a" + Code(4, ' ') + "b");
  // A long line folds in one pass, the colour going on in every part.
  o.wrap = 100;
  o.maxLineBytes = kMaxBlockLine;
  o.linesPerPage = 80;
  ConvertedText t = Convert("\x1B[34m" + std::string(400000, 'w'), o);
  ASSERT_TRUE(t.ok()) << t.error;
  ASSERT_EQ(t.pages.size(), 50u);
  for (const auto& page : t.pages) {
    ASSERT_EQ(page, std::vector<std::string>(80, Code(1, ' ') + std::string(100, 'w')));
  }
}

TEST(InputText, LinesPastTheLastVisibleColumnAreCounted) {
  TextOptions o;
  o.maxLineBytes = kMaxBlockLine;
  ConvertedText t =
      Convert(std::string(135, 'x') + "\n" + std::string(136, 'y') + "\nz\n" + std::string(200, 'w'), o);
  ASSERT_TRUE(t.ok()) << t.error;
  EXPECT_EQ(t.wideLines, 2);
  EXPECT_EQ(t.firstWideLine, 2);
  o.wrap = 135;
  EXPECT_EQ(Convert(std::string(200, 'w'), o).wideLines, 0);
  // Colour codes take no column.
  EXPECT_EQ(Convert("\x1B[31m" + std::string(135, 'r') + "\x1B[0m", o).wideLines, 0);
}

// Runs of printable ASCII are looked at eight bytes at a time: a byte that
// ends one is found wherever it stands in its eight, at the start of a
// line or within it, and whichever byte it is.
TEST(InputText, WhatEndsARunOfPlainTextIsFoundAnywhere) {
  const std::string letters = "abcdefghijklmnopqrstuvwx";
  for (size_t at = 0; at < 17; ++at) {
    for (const bool lineStart : {true, false}) {
      const std::string before = lineStart ? "" : "x\bx";
      const std::string bold = lineStart ? "" : Code(kBoldColour, ' ') + "x" + Code(' ', ' ');
      auto with = [&](const std::string& b) {
        return before + letters.substr(0, at) + b + letters.substr(at);
      };
      SCOPED_TRACE("at " + std::to_string(at) + (lineStart ? ", line start" : ", after bold"));
      const size_t column = before.size() + at + 1;
      for (const char* control : {"\x01", "\x1F", "\x7F"}) {
        EXPECT_EQ(Convert(with(control)).error, "in.txt:1:" + std::to_string(column) +
                                                    ": control character " +
                                                    CodePointName(uint8_t(*control)) + " in the text");
      }
      EXPECT_EQ(Lines(with("\u00E9")),
                std::vector<std::string>{bold + letters.substr(0, at) + "\x82" + letters.substr(at)});
      EXPECT_EQ(Lines(with(" ")),
                std::vector<std::string>{bold + letters.substr(0, at) + " " + letters.substr(at)});
    }
  }
}

// Whole plain lines and man's "X BS Y" emphasis take quicker ways than a
// character at a time; code page 437 input takes none of them, and reads
// printable ASCII, backspaces, tabs, carriage returns, form feeds and
// escapes the same. So texts made of those convert alike both ways: the
// lines, the places, the folds and the counts. The texts mix lines near
// the lengths where a line folds or wraps, blanks at their ends, and every
// kind of overstrike, in and out of colour.
TEST(InputText, TheQuickWaysConvertAsACharacterAtATimeDoes) {
  std::mt19937 random(20);
  auto pick = [&](std::initializer_list<const char*> parts) {
    return std::string(parts.begin()[random() % parts.size()]);
  };
  auto line = [&] {
    std::string l;
    const bool plain = random() % 3 == 0;
    const size_t length = size_t(
        std::array{0, 1, 2, 78, 79, 80, 81, 134, 135, 136, 153, 154, 155, 254, 255, 256, 300}[random() % 17]);
    while (l.size() < length) {
      switch (plain ? 3 : random() % 12) {
        case 0:
          l += pick({"X\bX", "_\bx", "x\b_", "_\b_", "+\bo", "a\ba\ba", "_\ba\ba", "a\b_\b_"});
          break;
        case 1:
          l += pick({"\x1B[1m", "\x1B[0m", "\x1B[4;31m", "\x1B[m", "\x1B[44m"});
          break;
        case 2:
          l += pick({"\t", "  ", "\r", " \b_"});
          break;
        default:
          l += pick({"word", "a", "-", " ", "__", "x y"});
      }
    }
    if (random() % 4 == 0) l += std::string(random() % 4, ' ');
    if (random() % 40 == 0) l += "\f";
    return l;
  };
  for (int i = 0; i < 60; ++i) {
    std::string text;
    for (int n = int(random() % 40); n > 0; --n) text += line() + "\n";
    if (random() % 2 == 0) text += line();
    TextOptions o;
    o.name = "in.txt";
    o.linesPerPage = 9;
    o.maxLineBytes = random() % 2 == 0 ? kMaxTableLine : kMaxBlockLine;
    o.wrap = std::array{0, 0, 79, 80, 135}[random() % 5];
    o.trimTrailingBlanks = random() % 4 != 0;
    TextOptions slow = o;
    slow.cp437Input = true;
    const ConvertedText quick = ConvertText(text, o), byCharacter = ConvertText(text, slow);
    SCOPED_TRACE(text);
    ASSERT_EQ(quick.error, byCharacter.error);
    EXPECT_EQ(quick.pages, byCharacter.pages);
    EXPECT_EQ(quick.placeOfInputLine, byCharacter.placeOfInputLine);
    EXPECT_EQ(quick.foldedLines, byCharacter.foldedLines);
    EXPECT_EQ(quick.firstFoldedLine, byCharacter.firstFoldedLine);
    EXPECT_EQ(quick.wideLines, byCharacter.wideLines);
    EXPECT_EQ(quick.firstWideLine, byCharacter.firstWideLine);
    EXPECT_EQ(quick.coloured, byCharacter.coloured);
  }
}

TEST(InputText, FieldsConvertWithoutPosition) {
  FieldConversion f = ConvertField("Caf\u00E9 \u2013 menu", false, false);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.bytes, "Caf\x82 - menu");
  EXPECT_EQ(f.replaced, 1);
  EXPECT_EQ(ConvertField("a\u2013", false, true).error,
            "U+2013 is not in code page 437 (--strict refuses the look-alike \"-\")");
  EXPECT_FALSE(ConvertField("tab\there", false, false).ok());
  EXPECT_FALSE(ConvertField("cr\rhere", false, false).ok());
  f = ConvertField("\u4E2D ", false, false);
  EXPECT_EQ(f.bytes, "? ");  // a field keeps its blanks: the caller checks them
  EXPECT_EQ(f.replaced, 1);
  EXPECT_EQ(f.unknown, 1);
}

}  // namespace
}  // namespace docview
