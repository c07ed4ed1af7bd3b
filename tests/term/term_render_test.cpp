// The renderer's output, interpreted by libvterm, must show exactly the
// frame: characters, colours, cursor; after diffs, scrolls and resizes too.
#include "term/term_render.h"

#include <gtest/gtest.h>
#include <vterm.h>

#include <random>
#include <string>

#include "support/param_names.h"
#include "sys/term_glyphs.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// A terminal emulator in memory.
class Vt {
 public:
  Vt(int rows, int cols) : rows_(rows), cols_(cols) {
    vt_ = vterm_new(rows, cols);
    vterm_set_utf8(vt_, 1);
    screen_ = vterm_obtain_screen(vt_);
    callbacks_.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
      if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Vt*>(user)->cursorVisible = val->boolean;
      return 1;
    };
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    vterm_screen_reset(screen_, 1);
  }
  ~Vt() { vterm_free(vt_); }
  void Feed(const std::string& s) { vterm_input_write(vt_, s.data(), s.size()); }
  void Resize(int rows, int cols) {
    rows_ = rows;
    cols_ = cols;
    vterm_set_size(vt_, rows, cols);
  }
  VTermScreenCell Cell(int row, int col) const {
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{row, col}, &c);
    return c;
  }
  char32_t Char(int row, int col) const {
    uint32_t ch = Cell(row, col).chars[0];
    return ch == 0 ? U' ' : char32_t(ch);
  }
  VTermPos Cursor() const {
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p;
  }
  bool cursorVisible = true;
  int rows_, cols_;

 private:
  VTerm* vt_;
  VTermScreen* screen_;
  VTermScreenCallbacks callbacks_{};
};

// The PC colour a vterm colour shows, or -1 for the terminal's default.
int PcColour(const VTermColor& c, bool bright) {
  if (VTERM_COLOR_IS_DEFAULT_FG(&c) || VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    int idx = c.indexed.idx;
    if (idx < 8 && bright) idx += 8;
    return idx < 16 ? AnsiToPc(idx) : -2;
  }
  for (int i = 0; i < 16; ++i) {
    Rgb v = VgaColour(i);
    if (v.r == c.rgb.red && v.g == c.rgb.green && v.b == c.rgb.blue) return i;
  }
  return -2;
}

TermCaps CapsFor(ColourMode mode, bool utf8 = true, int rows = 25, int cols = 80) {
  TermCaps c;
  c.colour = mode;
  c.utf8 = utf8;
  c.termRows = rows;
  c.termColumns = cols;
  return c;
}

// The capabilities of terminfo's vt100 entry, padding and all: line drawing
// through shift out / in, with the set designated by enacs.
TermCaps Vt100Caps(ColourMode mode, bool utf8, int rows = 24, int cols = 80) {
  TermCaps c = CapsFor(mode, utf8, rows, cols);
  c.cup = "\x1b[%i%p1%d;%p2%dH$<5>";
  c.csr = "\x1b[%i%p1%d;%p2%dr";
  c.ind = "\n";
  c.ri = "\x1bM$<5>";
  c.clear = "\x1b[H\x1b[J$<50>";
  c.civis = "";
  c.cnorm = "";
  c.smacs = "\x0e";
  c.rmacs = "\x0f";
  c.enacs = "\x1b(B\x1b)0";
  c.acsc = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";
  return c;
}

// What a VT100 line-drawing letter looks like in libvterm.
char32_t DecGraphic(char letter) {
  // clang-format off
  switch (letter) {
    case 'q': return 0x2500; case 'x': return 0x2502; case 'l': return 0x250C;
    case 'k': return 0x2510; case 'm': return 0x2514; case 'j': return 0x2518;
    case 't': return 0x251C; case 'u': return 0x2524; case 'v': return 0x2534;
    case 'w': return 0x252C; case 'n': return 0x253C; case 'a': return 0x2592;
    case 'f': return 0x00B0; case 'g': return 0x00B1; case 'y': return 0x2A7D;
    case 'z': return 0x2A7E; case '{': return 0x03C0; case '}': return 0x00A3;
    case '~': return 0x00B7; case '`': return 0x25C6;
    default: return 0;
  }
  // clang-format on
}

// Every character with every attribute somewhere, in a scrambled order.
TermFrame PatternFrame(int rows, unsigned variant) {
  TermFrame f;
  f.rows = rows;
  std::mt19937 rng(variant);
  for (int i = 0; i < rows * kTermColumns; ++i) {
    auto ch = uint8_t(i % 256);
    auto attr = uint8_t((i / 256 * 37 + i * 11 + (rng() % 3 == 0 ? int(rng()) : 0)) & 0xFF);
    f.cells[size_t(i)] = uint16_t(ch | (attr << 8));
  }
  f.cursorRow = 3;
  f.cursorColumn = 7;
  return f;
}

// Checks that `vt` shows `f` in colour mode `mode`.
void ExpectShows(const Vt& vt, const TermFrame& f, ColourMode mode, bool utf8) {
  int bad = 0;
  for (int r = 0; r < f.rows && bad < 5; ++r) {
    for (int c = 0; c < kTermColumns && bad < 5; ++c) {
      uint16_t cell = f.At(r, c);
      auto ch = uint8_t(cell);
      auto attr = uint8_t(cell >> 8);
      VTermScreenCell got = vt.Cell(r, c);
      char32_t expectChar = Cp437ToUnicode(DisplayedCp437(ch));
      if (!utf8) {
        char letter = Cp437ToAcs(ch);
        expectChar = letter && DecGraphic(letter) ? DecGraphic(letter) : char32_t(Cp437ToAscii(ch));
      }
      if (mode == ColourMode::Mono && (attr & 0x77) == 0) expectChar = U' ';  // hidden
      int fg = attr & 15, bg = attr >> 4;
      if (mode == ColourMode::Ansi8) bg &= 7;
      bool ok = vt.Char(r, c) == expectChar;
      if (mode != ColourMode::Mono) {
        ok = ok && PcColour(got.fg, got.attrs.bold && mode == ColourMode::Ansi8) == fg &&
             PcColour(got.bg, false) == bg;
      }
      if (!ok) {
        ++bad;
        ADD_FAILURE() << "row " << r << " col " << c << ": char " << int(ch) << " attr " << int(attr)
                      << " shown as U+" << std::hex << uint32_t(vt.Char(r, c)) << std::dec << " fg "
                      << PcColour(got.fg, got.attrs.bold) << " bg " << PcColour(got.bg, false);
      }
    }
  }
}

TEST(TermGlyphs, EveryCodeHasOneGlyphAndComesBack) {
  for (int ch = 0; ch < 256; ++ch) {
    char32_t cp = Cp437ToUnicode(uint8_t(ch));
    EXPECT_EQ(Cp437ByteFor(cp), DisplayedCp437(uint8_t(ch))) << ch;
    char a = Cp437ToAscii(uint8_t(ch));
    EXPECT_TRUE(a >= 32 && a < 127) << ch;
  }
  struct Case {
    uint8_t ch;
    char32_t cp;
  } cases[] = {{1, 0x263A},   {4, 0x2666},   {127, 0x2302}, {174, 0x00AB}, {175, 0x00BB}, {179, 0x2502},
               {196, 0x2500}, {201, 0x2554}, {218, 0x250C}, {219, 0x2588}, {0, 0x20},     {255, 0x20}};
  for (const Case& c : cases) EXPECT_EQ(Cp437ToUnicode(c.ch), c.cp) << int(c.ch);
  EXPECT_EQ(Cp437ByteFor(0x00A0), 255);
  EXPECT_EQ(Cp437ByteFor(0x4E00), std::nullopt);
  for (int ch = 179; ch <= 218; ++ch) EXPECT_NE(Cp437ToAcs(uint8_t(ch)), 0) << ch;
}

// Each glyph libvterm gives the DEC line-drawing set comes back as its
// letter, and as printable ASCII (lines and corners as - | +) for a
// terminal without line drawing; other glyphs are no letter.
TEST(TermGlyphs, TheDecLineDrawingSetComesBackAsItsLetters) {
  const std::string letters = "`abcdefghijklmnopqrstuvwxyz{|}~";
  Vt vt(2, 40);
  vt.Feed("\x1b(0" + letters + "\x1b(B");
  for (size_t i = 0; i < letters.size(); ++i) {
    EXPECT_EQ(UnicodeToAcs(vt.Char(0, int(i))), letters[i]) << letters[i];
    const char a = AcsToAscii(letters[i]);
    EXPECT_TRUE(a >= 32 && a < 127) << letters[i];
  }
  for (const auto& [letter, ascii] : {std::pair{'q', '-'}, {'x', '|'}, {'l', '+'}, {'j', '+'}, {'n', '+'}})
    EXPECT_EQ(AcsToAscii(letter), ascii) << letter;
  for (char32_t cp : {char32_t('q'), char32_t(0x2554), char32_t(0x2588), char32_t(0x00E9)})
    EXPECT_EQ(UnicodeToAcs(cp), 0) << uint32_t(cp);
}

TEST(TermRender, PcColoursMapToAnsiOrder) {
  EXPECT_EQ(PcToAnsi(1), 4);  // blue
  EXPECT_EQ(PcToAnsi(4), 1);  // red
  EXPECT_EQ(PcToAnsi(6), 3);  // brown is ANSI yellow
  EXPECT_EQ(PcToAnsi(14), 11);
  EXPECT_EQ(PcToAnsi(2), 2);
  Rgb brown = VgaColour(6);
  EXPECT_EQ(brown.r, 0xAA);
  EXPECT_EQ(brown.g, 0x55);
  EXPECT_EQ(brown.b, 0x00);
}

struct ModeCase {
  const char* name;
  ColourMode mode;
  bool utf8;
  int rows;
};

class TermRenderModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(TermRenderModes, FullFrameAndDiffsShowVideoMemory) {
  const ModeCase& m = GetParam();
  TermRenderer r(CapsFor(m.mode, m.utf8, m.rows));
  Vt vt(m.rows, 80);
  TermFrame f = PatternFrame(m.rows, 1);
  std::string out;
  r.Render(f, out);
  if (!m.utf8) {
    for (char b : out) ASSERT_LT(uint8_t(b), 0x80) << "non-ASCII byte without UTF-8";
  }
  vt.Feed(out);
  ExpectShows(vt, f, m.mode, m.utf8);

  // Scattered changes, then a second pattern: only differences are sent.
  std::mt19937 rng(7);
  for (int step = 0; step < 20; ++step) {
    TermFrame g = f;
    int changes = 1 + int(rng() % 40);
    for (int i = 0; i < changes; ++i) g.cells[rng() % size_t(m.rows * 80)] = uint16_t(rng());
    out.clear();
    r.Render(g, out);
    EXPECT_LT(out.size(), size_t(changes) * 60 + 20);
    vt.Feed(out);
    ExpectShows(vt, g, m.mode, m.utf8);
    f = g;
  }
  TermFrame other = PatternFrame(m.rows, 99);
  out.clear();
  r.Render(other, out);
  vt.Feed(out);
  ExpectShows(vt, other, m.mode, m.utf8);
  out.clear();
  r.Render(other, out);
  EXPECT_EQ(out, "") << "an unchanged frame sends nothing";
}

INSTANTIATE_TEST_SUITE_P(Modes, TermRenderModes,
                         ::testing::Values(ModeCase{"Direct", ColourMode::Direct, true, 25},
                                           ModeCase{"Ansi16", ColourMode::Ansi16, true, 25},
                                           ModeCase{"Ansi16Rows50", ColourMode::Ansi16, true, 50},
                                           ModeCase{"Ansi8", ColourMode::Ansi8, true, 43},
                                           ModeCase{"LineDrawing", ColourMode::Ansi16, false, 25},
                                           ModeCase{"MonoUtf8", ColourMode::Mono, true, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TermRender, MonochromeAttributesAsAnMdaShowsThem) {
  struct Case {
    uint8_t attr;
    bool bold, underline, reverse, blank;
  } cases[] = {
      {0x07, false, false, false, false}, {0x0F, true, false, false, false},
      {0x01, false, true, false, false},  {0x09, true, true, false, false},
      {0x70, false, false, true, false},  {0x00, false, false, false, true},
      {0x88, false, false, false, true},  {0x08, false, false, false, true},
      {0x17, false, false, false, false}, {0x11, false, false, false, false},
  };
  TermRenderer r(CapsFor(ColourMode::Mono));
  TermFrame f;
  for (size_t i = 0; i < std::size(cases); ++i) f.At(0, int(i)) = uint16_t('A' | (cases[i].attr << 8));
  std::string out;
  r.Render(f, out);
  Vt vt(25, 80);
  vt.Feed(out);
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    VTermScreenCell got = vt.Cell(0, int(i));
    SCOPED_TRACE(testing::Message() << "attr " << std::hex << int(c.attr));
    EXPECT_EQ(bool(got.attrs.bold), c.bold);
    EXPECT_EQ(got.attrs.underline != 0, c.underline);
    EXPECT_EQ(bool(got.attrs.reverse), c.reverse);
    EXPECT_EQ(vt.Char(0, int(i)), c.blank ? U' ' : U'A');
    EXPECT_TRUE(VTERM_COLOR_IS_DEFAULT_FG(&got.fg));
  }
}

// A pager's text: 07h and the colours of man's emphasis in the terminal's
// own colours, bold and underline as such; every other attribute keeps its
// colours (the bars, text whose colour the reader changed).
TEST(TermRender, TerminalColoursForTheTextAttributeAndItsEmphasis) {
  struct Case {
    uint8_t attr;
    bool defaults, bold, underline;
  } cases[] = {
      {0x07, true, false, false},  {0x0F, true, true, false},   {0x0B, true, false, true},
      {0x0E, true, true, true},    {0x70, false, false, false}, {0x08, false, false, false},
      {0x17, false, false, false}, {0x1F, false, false, false},
  };
  for (ColourMode mode : {ColourMode::Direct, ColourMode::Ansi16, ColourMode::Ansi8}) {
    TermCaps caps = CapsFor(mode);
    caps.terminalColours = true;
    TermRenderer r(caps);
    TermFrame f;
    for (size_t i = 0; i < std::size(cases); ++i) f.At(0, int(i)) = uint16_t('A' | (cases[i].attr << 8));
    std::string out;
    r.Render(f, out);
    Vt vt(25, 80);
    vt.Feed(out);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const Case& c = cases[i];
      VTermScreenCell got = vt.Cell(0, int(i));
      SCOPED_TRACE(testing::Message() << "mode " << int(mode) << " attr " << std::hex << int(c.attr));
      EXPECT_EQ(bool(VTERM_COLOR_IS_DEFAULT_FG(&got.fg)), c.defaults);
      EXPECT_EQ(bool(VTERM_COLOR_IS_DEFAULT_BG(&got.bg)), c.defaults);
      if (c.defaults) {
        EXPECT_EQ(bool(got.attrs.bold), c.bold);
        EXPECT_EQ(got.attrs.underline != 0, c.underline);
      }
    }
    EXPECT_EQ(r.SgrFor(0x07), "\x1b[0;39;49m");
  }
}

struct ScrollCase {
  const char* name;
  bool up;
  int k, top, bottom;  // 0-based rows of the region that moves
};

class TermRenderScroll : public ::testing::TestWithParam<ScrollCase> {};

TEST_P(TermRenderScroll, RegionMoveIsSentAsTerminalScroll) {
  const ScrollCase& s = GetParam();
  TermRenderer r(CapsFor(ColourMode::Ansi16, true, 25, 100));
  Vt vt(25, 100);
  TermFrame a = PatternFrame(25, 3);
  std::string full;
  r.Render(a, full);
  vt.Feed(full);

  TermFrame b = a;
  for (int row = s.top; row <= s.bottom; ++row) {
    int from = s.up ? row + s.k : row - s.k;
    for (int c = 0; c < 80; ++c)
      b.At(row, c) = from >= s.top && from <= s.bottom ? a.At(from, c) : uint16_t('n' | 0x1E00);
  }
  std::string out;
  r.Render(b, out);
  vt.Feed(out);
  ExpectShows(vt, b, ColourMode::Ansi16, true);
  std::string region = "\x1b[" + std::to_string(s.top + 1) + ";" + std::to_string(s.bottom + 1) + "r";
  EXPECT_NE(out.find(region), std::string::npos) << "scroll region set";
  EXPECT_LT(out.size(), size_t(s.k) * 200 + 60) << "a scroll costs the new rows only";
  for (int row = 0; row < 25; ++row)
    for (int c = 80; c < 100; ++c) EXPECT_EQ(vt.Char(row, c), U' ') << row << "," << c;
}

INSTANTIATE_TEST_SUITE_P(Moves, TermRenderScroll,
                         ::testing::Values(ScrollCase{"UpOneRows2To24", true, 1, 1, 23},
                                           ScrollCase{"DownOneRows2To24", false, 1, 1, 23},
                                           ScrollCase{"UpTwoWholeScreen", true, 2, 0, 24},
                                           ScrollCase{"DownThreeMiddle", false, 3, 5, 19}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(TermRender, WiderAndTallerTerminalShowsNothingOutsideTheMode) {
  TermRenderer r(CapsFor(ColourMode::Direct, true, 30, 100));
  Vt vt(30, 100);
  std::string junk;
  for (int i = 0; i < 30 * 100; ++i) junk += 'X';
  vt.Feed(junk);
  TermFrame f = PatternFrame(25, 5);
  std::string out;
  r.Render(f, out);
  vt.Feed(out);
  ExpectShows(vt, f, ColourMode::Direct, true);
  for (int row = 0; row < 30; ++row)
    for (int c = (row < 25 ? 80 : 0); c < 100; ++c) ASSERT_EQ(vt.Char(row, c), U' ') << row << "," << c;
}

TEST(TermRender, CursorPositionAndVisibility) {
  TermRenderer r(CapsFor(ColourMode::Ansi16));
  Vt vt(25, 80);
  TermFrame f;
  f.cursorRow = 10;
  f.cursorColumn = 42;
  std::string out;
  r.Render(f, out);
  vt.Feed(out);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.Cursor().row, 10);
  EXPECT_EQ(vt.Cursor().col, 42);
  f.cursorVisible = false;
  out.clear();
  r.Render(f, out);
  vt.Feed(out);
  EXPECT_FALSE(vt.cursorVisible);
  f.cursorVisible = true;
  f.cursorRow = 24;
  f.cursorColumn = 79;
  f.At(24, 79) = uint16_t('Z' | 0x4F00);
  out.clear();
  r.Render(f, out);
  vt.Feed(out);
  EXPECT_TRUE(vt.cursorVisible);
  EXPECT_EQ(vt.Cursor().row, 24);
  EXPECT_EQ(vt.Cursor().col, 79);
  EXPECT_EQ(vt.Char(24, 79), U'Z');
  EXPECT_EQ(vt.Char(0, 0), U' ') << "writing the last cell must not scroll";
}

TEST(TermRender, ModeChangeAndInvalidateRepaintEverything) {
  TermRenderer r(CapsFor(ColourMode::Ansi16, true, 50));
  Vt vt(50, 80);
  TermFrame f = PatternFrame(50, 8);
  std::string out;
  r.Render(f, out);
  vt.Feed(out);
  TermFrame g = PatternFrame(25, 9);
  out.clear();
  r.Render(g, out);
  vt.Feed(out);
  ExpectShows(vt, g, ColourMode::Ansi16, true);
  for (int row = 25; row < 50; ++row)
    for (int c = 0; c < 80; ++c) ASSERT_EQ(vt.Char(row, c), U' ');
  vt.Feed("\x1b[2J");  // someone else drew on the terminal
  r.Invalidate();
  out.clear();
  r.Render(g, out);
  vt.Feed(out);
  ExpectShows(vt, g, ColourMode::Ansi16, true);
}

// Over a relayed program's screen the renderer starts from the frame that
// video memory was filled from: only changed cells are sent, and what lies
// outside the frame (columns past 80, rows past the mode) is never touched,
// not by a forgotten frame's rewrite, nor by rows that moved.
TEST(TermRender, AssumedFrameSendsOnlyChangesAndKeepsWhatLiesAround) {
  TermRenderer r(CapsFor(ColourMode::Direct, true, 30, 100));
  Vt vt(30, 100);
  vt.Feed(std::string(30 * 100 - 1, 'X'));  // the program's screen
  TermFrame f = PatternFrame(25, 3);
  r.Assume(f);
  std::string out;
  r.Render(f, out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  EXPECT_LT(out.size(), 40u) << "nothing but the cursor: " << out;
  vt.Feed(out);
  f.At(3, 7) = uint16_t('Q' | 0x1E00);
  out.clear();
  r.Render(f, out);
  vt.Feed(out);
  EXPECT_LT(out.size(), 60u);
  EXPECT_EQ(vt.Char(3, 7), U'Q');
  EXPECT_EQ(vt.Char(3, 6), U'X') << "a cell the frame did not change stays as the program drew it";
  r.Forget(25);
  out.clear();
  r.Render(f, out);
  EXPECT_EQ(out.find("\x1b[2J"), std::string::npos);
  vt.Feed(out);
  ExpectShows(vt, f, ColourMode::Direct, true);
  // Rows that moved up are drawn again, not scrolled: a scroll region is as
  // wide as the terminal.
  TermFrame g = f;
  std::copy(f.cells.begin() + kTermColumns, f.cells.begin() + 25 * kTermColumns, g.cells.begin());
  for (int c = 0; c < kTermColumns; ++c) g.At(24, c) = uint16_t('n' | 0x0700);
  out.clear();
  r.Render(g, out);
  vt.Feed(out);
  ExpectShows(vt, g, ColourMode::Direct, true);
  for (int row = 0; row < 29; ++row)
    for (int c = (row < 25 ? 80 : 0); c < 100; ++c) ASSERT_EQ(vt.Char(row, c), U'X') << row << "," << c;
}

}  // namespace
}  // namespace docview

namespace docview {
namespace {

// Padding in a capability is a delay for the terminal, never text: the
// frame shows as it is, and no "$<" is sent.
TEST(TermRender, PaddedCapabilitiesSendNoDelayText) {
  TermRenderer r(Vt100Caps(ColourMode::Mono, false));
  Vt vt(24, 80);
  TermFrame a = PatternFrame(24, 11);
  std::string out;
  r.Render(a, out);
  TermFrame b = a;  // rows 2..22 up by one: a scroll, then a few cells
  for (int row = 1; row <= 21; ++row)
    for (int c = 0; c < 80; ++c) b.At(row, c) = a.At(row + 1, c);
  b.At(5, 9) = uint16_t(196 | 0x0700);
  r.Render(b, out);
  vt.Feed(out);
  EXPECT_EQ(out.find("$<"), std::string::npos);
  ExpectShows(vt, b, ColourMode::Mono, false);
}

// What the randomised run does to the terminal, one step at a time.
enum class Step : uint8_t {
  Mode,
  Resize,
  Box,
  CloseBox,
  ScrollUp,
  ScrollDown,
  Cells,
  Cursor,
  Repaint,
  Stray
};

struct GridCase {
  const char* name;
  bool vt100;
  ColourMode mode;
  bool utf8;
  unsigned randomStart;
  bool bce = false;  // the terminal erases in the current background
};

// Where the terminal erases in the current background (bce), a row's
// trailing blanks are erased in their colour instead of sent: to the row's
// end on an 80-column terminal, by count on a wider one (what lies right of
// the frame stays as it was); a row whose blanks are fewer than an erase
// costs, or underlined or in reverse video (an erase shows neither), and
// every row on a terminal without bce, sends its blanks.
struct EraseCase {
  const char* name;
  bool bce;
  int columns;
  ColourMode mode;
  uint8_t attr;       // of the text rows
  int used;           // their text columns; blanks after
  const char* erase;  // what erases a text row's blanks; nullptr: blanks are sent
};

class TermRenderErase : public testing::TestWithParam<EraseCase> {};

TEST_P(TermRenderErase, TrailingBlanks) {
  const EraseCase& c = GetParam();
  TermCaps caps = CapsFor(c.mode, true, 25, c.columns);
  caps.bce = c.bce;
  TermRenderer r(caps);
  Vt vt(25, c.columns);
  TermFrame f;
  f.rows = 25;
  for (int row = 0; row < 25; ++row)
    for (int col = 0; col < kTermColumns; ++col) {
      const bool bar = row == 0 || row == 24;
      const uint8_t ch = bar            ? uint8_t('A' + col % 26)
                         : col < c.used ? uint8_t('a' + col % 26)
                                        : uint8_t(' ');
      f.At(row, col) = uint16_t(ch | (bar ? 0x70 : c.attr) << 8);
    }
  f.cursorVisible = false;
  std::string out;
  r.Render(f, out);
  vt.Feed(out);
  ExpectShows(vt, f, c.mode, true);
  for (int row = 0; row < 25; ++row)
    for (int col = kTermColumns; col < c.columns; ++col) {
      ASSERT_EQ(vt.Char(row, col), U' ');
      ASSERT_EQ(PcColour(vt.Cell(row, col).bg, false), -1)
          << "painted right of the frame at " << row << "," << col;
    }
  const std::string blanks(size_t(kTermColumns - c.used), ' ');
  if (c.erase != nullptr) {
    EXPECT_NE(out.find(c.erase), std::string::npos);
    EXPECT_EQ(out.find(blanks), std::string::npos);
  } else {
    EXPECT_EQ(out.find("\x1b[K"), std::string::npos);
    EXPECT_EQ(out.find("\x1b[70X"), std::string::npos);
    EXPECT_NE(out.find(blanks), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TermRenderErase,
    testing::Values(EraseCase{"ToTheRowsEnd", true, 80, ColourMode::Ansi16, 0x17, 10, "ghij\x1b[K"},
                    EraseCase{"ByCountOnAWiderTerminal", true, 100, ColourMode::Ansi16, 0x17, 10,
                              "ghij\x1b[70X"},
                    EraseCase{"DirectColour", true, 80, ColourMode::Direct, 0x1E, 0, ";0;0;170m\x1b[K"},
                    EraseCase{"WithoutBceBlanks", false, 80, ColourMode::Ansi16, 0x17, 10, nullptr},
                    EraseCase{"TooFewToPay", true, 80, ColourMode::Ansi16, 0x17, 77, nullptr},
                    EraseCase{"MonoPlain", true, 80, ColourMode::Mono, 0x07, 10, "\x1b[K"},
                    EraseCase{"MonoReverseVideo", true, 80, ColourMode::Mono, 0x70, 10, nullptr},
                    EraseCase{"MonoUnderline", true, 80, ColourMode::Mono, 0x01, 10, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// The viewer's picture: a title bar, text rows, a status line.
void ViewerPicture(TermFrame& f, std::mt19937& rng) {
  for (int r = 0; r < f.rows; ++r) {
    const int used = int(rng() % 90);  // text rows end in blanks from there
    for (int c = 0; c < kTermColumns; ++c) {
      const bool bar = r == 0 || r == f.rows - 1;
      auto ch = uint8_t(bar ? "Title  Page 1 of 9 "[c % 19] : rng() % 4 ? 33 + rng() % 3 : 196 + rng() % 23);
      if (!bar && c >= used) ch = ' ';
      f.At(r, c) = uint16_t(ch | (bar ? 0x70 : 0x17) << 8);
    }
  }
}

// The help box: rows top .. top + 18, columns 3 .. 78, single lines.
void HelpBox(TermFrame& f) {
  const int top = (f.rows - 17) / 2 - 1;  // 0-based
  for (int r = top; r <= top + 18; ++r)
    for (int c = 2; c <= 77; ++c) {
      uint8_t ch = ' ';
      if (r == top || r == top + 18)
        ch = c == 2 ? (r == top ? 218 : 192) : c == 77 ? (r == top ? 191 : 217) : 196;
      else if (c == 2 || c == 77)
        ch = 179;
      else if (c >= 4 && c < 60)
        ch = uint8_t('a' + (r + c) % 26);
      f.At(r, c) = uint16_t(ch | 0x70 << 8);
    }
}

class RandomisedGrid : public testing::TestWithParam<GridCase> {};

// Mode changes, the help box, resizes, scrolls, repaints and stray output
// in a fixed random order: after every frame the terminal's cell grid is the
// frame, and nothing shows beside or below it.
TEST_P(RandomisedGrid, EveryFrameShowsExactly) {
  const GridCase& g = GetParam();
  std::mt19937 rng(g.randomStart);
  int termRows = 45, termCols = 100;
  auto caps = [&] {
    TermCaps c =
        g.vt100 ? Vt100Caps(g.mode, g.utf8, termRows, termCols) : CapsFor(g.mode, g.utf8, termRows, termCols);
    c.bce = g.bce;
    return c;
  };
  TermRenderer r(caps());
  Vt vt(termRows, termCols);
  TermFrame f;
  f.rows = 43;
  ViewerPicture(f, rng);
  TermFrame under = f;  // what a closed box uncovers
  const int modes[] = {24, 25, 43, 50};
  std::string log;
  for (int step = 0; step < 400; ++step) {
    const auto s = Step(rng() % 10);
    log += std::to_string(int(s)) + " ";
    switch (s) {
      case Step::Mode: {
        int rows;
        do rows = modes[rng() % 4];
        while (rows > termRows);
        f.rows = rows;
        ViewerPicture(f, rng);
        under = f;
        break;
      }
      case Step::Resize:
        termRows = f.rows + int(rng() % 12);
        termCols = 80 + int(rng() % 41);
        vt.Resize(termRows, termCols);
        r = TermRenderer(caps());  // as the terminal host does on a size change
        break;
      case Step::Box:
        under = f;
        HelpBox(f);
        break;
      case Step::CloseBox:
        f = under;
        break;
      case Step::ScrollUp:
      case Step::ScrollDown: {
        const bool up = s == Step::ScrollUp;
        const int top = 1, bottom = f.rows - 2;
        for (int i = 0; i < bottom - top; ++i) {
          const int row = up ? top + i : bottom - i;
          for (int c = 0; c < kTermColumns; ++c) f.At(row, c) = f.At(up ? row + 1 : row - 1, c);
        }
        for (int c = 0; c < kTermColumns; ++c) f.At(up ? bottom : top, c) = uint16_t('n' | 0x1E00);
        under = f;
        break;
      }
      case Step::Cells:
        for (int i = 0; i < 8; ++i) f.cells[rng() % size_t(f.rows * kTermColumns)] = uint16_t(rng());
        break;
      case Step::Cursor:
        f.cursorVisible = rng() % 2 == 0;
        f.cursorRow = int(rng() % unsigned(f.rows));
        f.cursorColumn = int(rng() % 80);
        break;
      case Step::Repaint:
        r.Invalidate();
        break;
      case Step::Stray:
        vt.Feed("\x1b[" + std::to_string(1 + rng() % unsigned(termRows)) + ";" +
                std::to_string(1 + rng() % 70) + "Hstray output\x1b(0qqq\x0e");
        r.Invalidate();  // what Ctrl+L asks for
        break;
    }
    std::string out;
    r.Render(f, out);
    vt.Feed(out);
    ASSERT_EQ(out.find("$<"), std::string::npos) << log;
    SCOPED_TRACE(log);
    ExpectShows(vt, f, g.mode, g.utf8);
    for (int row = 0; row < termRows; ++row)
      for (int c = row < f.rows ? kTermColumns : 0; c < termCols; ++c)
        ASSERT_EQ(vt.Char(row, c), U' ') << "beside or below the frame at " << row << "," << c;
    // A cursor left below a mode that became smaller is not shown.
    if (f.cursorVisible && f.cursorRow < f.rows) {
      ASSERT_EQ(vt.Cursor().row, f.cursorRow);
      ASSERT_EQ(vt.Cursor().col, f.cursorColumn);
    }
    ASSERT_EQ(vt.cursorVisible, f.cursorVisible || g.vt100) << "vt100 cannot hide its cursor";
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, RandomisedGrid,
                         testing::Values(GridCase{"Xterm", false, ColourMode::Ansi16, true, 1},
                                         GridCase{"XtermDirect", false, ColourMode::Direct, true, 2},
                                         GridCase{"Vt100LineDrawing", true, ColourMode::Mono, false, 3},
                                         GridCase{"Ansi8LineDrawing", false, ColourMode::Ansi8, false, 4},
                                         GridCase{"XtermErasing", false, ColourMode::Ansi16, true, 5, true},
                                         GridCase{"MonoErasing", false, ColourMode::Mono, true, 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
