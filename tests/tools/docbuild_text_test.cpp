// Reading the builder's input: code page 437 conversion, look-alikes,
// emphasis and colour escapes, page breaking and folding, with the errors
// and their positions.
#include <gtest/gtest.h>

#include "docbuild/docbuild.h"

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
std::vector<std::string> Lines(std::string_view text, TextOptions o = {}) {
  ConvertedText t = Convert(text, o);
  EXPECT_TRUE(t.ok()) << t.error;
  if (!t.ok() || t.pages.empty()) return {};
  EXPECT_EQ(t.pages.size(), 1u);
  return t.pages[0];
}

std::string Code(char fg, char bg) { return std::string{'\0', fg, bg}; }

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
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"a\u2010b", "a-b"},
      {"\u2013\u2014\u2212", "---"},
      {"\u201Cq\u201D \u2018s\u2019", "\"q\" 's'"},
      {"\u00A9 \u00AE \u2122", "(c) (R) (TM)"},
      {"wait\u2026", "wait..."},
      {"a\u2009b", "a b"},
      {"zero\u200Bwidth", "zerowidth"},
      {"\u2192 \u2022", "\x1A \x07"},  // glyphs: no replacement
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.in), std::vector<std::string>{c.out}) << c.in;
  }
  ConvertedText t = Convert("plain\nab \u2010 c \u201C\n");
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t.replacements, 2);
  EXPECT_EQ(t.firstReplacement.line, 2);
  EXPECT_EQ(t.firstReplacement.column, 4);
  EXPECT_EQ(t.firstReplaced, 0x2010u);
  EXPECT_EQ(Convert("\u2192").replacements, 0);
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
      {"x\n\nsmile \U0001F600", {}, "in.txt:3:7: U+1F600 has no code page 437 equivalent"},
      {"\u4E2D", {}, "in.txt:1:1: U+4E2D has no code page 437 equivalent"},
      {"ab\xC3(", {}, "in.txt:1:3: invalid UTF-8 (truncated sequence); use --cp437 for code page 437 input"},
      {"\xFF", {}, "in.txt:1:1: invalid UTF-8 (byte 0xFF); use --cp437 for code page 437 input"},
      {"\xC0\x80",
       {},
       "in.txt:1:1: invalid UTF-8 (overlong or out of range); use --cp437 for code page 437 input"},
      {"bell\x07", {}, "in.txt:1:5: control character U+0007 in the text"},
      {"a\rb", {}, "in.txt:1:2: carriage return inside a line"},
      {"\bx", {}, "in.txt:1:1: backspace with no character before it to overstrike"},
      {"ab\x1B[2Jc",
       {},
       "in.txt:1:3: unsupported escape sequence ESC [2J (only SGR colour escapes ESC [ ... m are read)"},
      {"\x1B(B",
       {},
       "in.txt:1:1: unsupported escape sequence (only SGR colour escapes ESC [ ... m are read)"},
      {"x\x1B[38;5;1mx", {}, "in.txt:1:2: unsupported SGR parameter 38 in escape sequence"},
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
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"N\bNA\bAM\bME\bE", bold + "NAME"},
      {"_\bf_\bi_\bl_\be x", under + "file" + plain + " x"},
      {"x_\bb\bby", "x" + both + "b" + plain + "y"},
      {"a\b_", under + "a"},
      {"+\bo", "o"},  // an overprint shows what was struck last
      {"l\bls \xE2\x80\x90\b\xE2\x80\x90x", bold + "l" + plain + "s " + bold + "-" + plain + "x"},
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.in), std::vector<std::string>{c.out}) << c.in;
}

TEST(InputText, SgrEscapesBecomeColours) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\x1B[31mred\x1B[0m.", Code(4, ' ') + "red" + Code(' ', ' ') + "."},
      {"\x1B[1;34mb\x1B[22mn", Code(9, ' ') + "b" + Code(1, ' ') + "n"},
      {"\x1B[92;44mg\x1B[39mx\x1B[49my", Code(10, 1) + "g" + Code(' ', 1) + "x" + Code(' ', ' ') + "y"},
      {"\x1B[107;30mw", Code(0, 15) + "w"},
      {"\x1B[mx\x1B[1mb\x1B[0m", "x" + Code(kBoldColour, ' ') + "b"},  // no code at the end of a line
      {"\x1B[4mu\x1B[24mv", Code(kUnderlineColour, ' ') + "u" + Code(' ', ' ') + "v"},
      {"a\x1B[K\x1B[0Kb", "ab"},
      {"\x1B[01;31m\x1B[Kmatch\x1B[m\x1B[K", Code(12, ' ') + "match"},  // grep --color
  };
  for (const Case& c : cases) EXPECT_EQ(Lines(c.in), std::vector<std::string>{c.out}) << c.in;
  // A colour goes on over line ends, but every document line states it.
  EXPECT_EQ(Lines("\x1B[33mone\ntwo\x1B[0m\nthree"),
            (std::vector<std::string>{Code(6, ' ') + "one", Code(6, ' ') + "two", "three"}));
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
  EXPECT_EQ(Convert(std::string("\0", 1)).error, "in.txt:1:1: control character U+0000 in the text");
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

TEST(InputText, LongLinesAreRefusedOrFolded) {
  TextOptions o;  // line tables: 154 bytes
  EXPECT_EQ(Lines(std::string(154, 'x')), std::vector<std::string>{std::string(154, 'x')});
  ConvertedText t = Convert("ok\n" + std::string(155, 'x'), o);
  EXPECT_EQ(
      t.error,
      "in.txt:2:155: line longer than 154 bytes (colour codes count 3 each), more than the storage form "
      "holds; use --wrap N to fold long lines");
  // Colour codes count: 150 characters and two codes are 156 bytes.
  EXPECT_FALSE(Convert("\x1B[31m" + std::string(75, 'r') + "\x1B[32m" + std::string(75, 'g'), o).ok());
  o.maxLineBytes = kMaxBlockLine;
  EXPECT_TRUE(Convert(std::string(255, 'x'), o).ok());
  EXPECT_FALSE(Convert(std::string(256, 'x'), o).ok());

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

TEST(InputText, FieldsConvertWithoutPosition) {
  FieldConversion f = ConvertField("Caf\u00E9 \u2013 menu", false, false);
  ASSERT_TRUE(f.ok());
  EXPECT_EQ(f.bytes, "Caf\x82 - menu");
  EXPECT_EQ(f.replaced, 1);
  EXPECT_EQ(ConvertField("a\u2013", false, true).error,
            "U+2013 is not in code page 437 (--strict refuses the look-alike \"-\")");
  EXPECT_FALSE(ConvertField("tab\there", false, false).ok());
}

}  // namespace
}  // namespace docview
