// The screen layer on the test machine: exact cells, keys, ticks, adapters
// and row counts.
#include "viewer/screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "machine/memory_map.h"
#include "machine/pc.h"
#include "support/param_names.h"
#include "support/test_pc.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// ---- cells ------------------------------------------------------------------

TEST(PrintAtCursor, Attribute255KeepsEveryColour) {
  TestPc pc;
  PaintAttr(3, 1, 3, 10, 0x1E);
  PaintAttr(3, 4, 3, 6, 0x4F);
  // Attribute 255 is no colour here but the request to write characters only. The seven letters
  // land on columns 2 to 8, so they cross both edges of the 0x4F strip at columns 4 to 6; a print
  // that picked up one colour at its start would show in columns 4 or 8.
  PrintAt(3, 2, "abcdefg", 255);
  EXPECT_EQ(pc.Text(3, 1, 9), " abcdefg ");
  const uint8_t expect[] = {0x1E, 0x1E, 0x1E, 0x4F, 0x4F, 0x4F, 0x1E, 0x1E, 0x1E, 0x1E};
  for (int col = 1; col <= 10; ++col) EXPECT_EQ(pc.Attr(3, col), expect[col - 1]) << "column " << col;
}

// From column 78 there is room for three characters, so "wxy" is shown and "z" is dropped instead
// of wrapping into row 6. PrintAt takes rows and columns from 1, while CursorState counts from 0:
// the cursor left at row 5, column 78 reads back as 4 and 77.
TEST(PrintAtCursor, WritesFromTheCursorToTheRowsEndAndLeavesTheCursor) {
  TestPc pc;
  PrintAt(5, 78, "wxyz", 0x70);
  EXPECT_EQ(pc.Text(5, 78, 3), "wxy");
  EXPECT_EQ(pc.Char(6, 1), ' ');
  EXPECT_EQ(pc.Attr(6, 1), 0x07);
  CursorState c = GetCursor();
  EXPECT_EQ(c.row, 4);
  EXPECT_EQ(c.column, 77);
}

TEST(FillBox, BlanksTheRectangleOnly) {
  TestPc pc;
  PrintAt(2, 1, "xxxxxx", 0x07);
  PrintAt(3, 1, "xxxxxx", 0x07);
  FillBox(2, 2, 3, 4, 0x30);
  EXPECT_EQ(pc.Text(2, 1, 6), "x   xx");
  EXPECT_EQ(pc.Text(3, 1, 6), "x   xx");
  EXPECT_EQ(pc.Attr(2, 1), 0x07);
  EXPECT_EQ(pc.Attr(3, 4), 0x30);
  EXPECT_EQ(pc.Attr(3, 5), 0x07);
  // With 255 FillBox writes its blanks and leaves the colours, the same convention as in PrintAt,
  // so the 0x5A painted just before has to survive.
  PaintAttr(4, 1, 4, 3, 0x5A);
  FillBox(4, 1, 4, 3, 255);
  EXPECT_EQ(pc.Attr(4, 2), 0x5A);
}

// The middle string holds the two side pieces and also the interior "ab", so one comparison shows
// both that the sides are drawn and that the inside is left alone.
struct FrameCase {
  int style;
  std::string top, middle, bottom;  // code page 437 bytes of a 4-wide frame
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << "frame style " << c.style; }

class Frames : public testing::TestWithParam<FrameCase> {};

TEST_P(Frames, DrawTheOutlineInTheStylesPieces) {
  const FrameCase& c = GetParam();
  TestPc pc;
  PrintAt(3, 11, "ab", 0x07);  // interior, must stay
  DrawFrame(2, 10, 4, 13, c.style, 0x1F);
  EXPECT_EQ(pc.Text(2, 10, 4), c.top);
  EXPECT_EQ(pc.Text(3, 10, 4), c.middle);
  EXPECT_EQ(pc.Text(4, 10, 4), c.bottom);
  EXPECT_EQ(pc.Attr(2, 10), 0x1F);
  EXPECT_EQ(pc.Attr(3, 13), 0x1F);
  EXPECT_EQ(pc.Attr(3, 11), 0x07);
  // Column 14 is the first one right of the frame; its default colour shows that the outline ends
  // at column 13.
  EXPECT_EQ(pc.Attr(2, 14), 0x07);
}

// Builds a string from byte values so that codes above 127 and zero bytes can be listed as plain
// numbers. A string made from a C literal would end at the first zero, which the frame of style 0
// needs to keep.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(char(b));
  return s;
}

// Styles 1 to 4 select line-drawing pieces; another value is itself the character used for each
// piece. So '*' gives a frame of asterisks, and 0 gives zero bytes, which the expected strings
// must hold at their full length of four.
INSTANTIATE_TEST_SUITE_P(
    Styles, Frames,
    testing::Values(FrameCase{1, B({218, 196, 196, 191}), B({179, 'a', 'b', 179}), B({192, 196, 196, 217})},
                    FrameCase{2, B({201, 205, 205, 187}), B({186, 'a', 'b', 186}), B({200, 205, 205, 188})},
                    FrameCase{3, B({213, 205, 205, 184}), B({179, 'a', 'b', 179}), B({212, 205, 205, 190})},
                    FrameCase{4, B({214, 196, 196, 183}), B({186, 'a', 'b', 186}), B({211, 196, 196, 189})},
                    FrameCase{'*', "****", "*ab*", "****"},
                    FrameCase{0, B({0, 0, 0, 0}), B({0, 'a', 'b', 0}), B({0, 0, 0, 0})}),
    [](const auto& info) -> std::string {
      // Test names may hold only letters, digits and underscores and must be unique, so a style
      // without an enumerator is named by its number: '*' becomes Character42 and 0 becomes
      // Character0.
      switch (info.param.style) {
        case int(FrameStyle::Single):
          return "Single";
        case int(FrameStyle::Double):
          return "Double";
        case int(FrameStyle::DoubleHorizontal):
          return "DoubleHorizontal";
        case int(FrameStyle::DoubleVertical):
          return "DoubleVertical";
        default:
          return "Character" + std::to_string(info.param.style);
      }
    });

TEST(DrawFrame, Attribute255KeepsColours) {
  TestPc pc;
  PaintAttr(1, 1, 3, 3, 0x4E);
  DrawFrame(1, 1, 3, 3, 2, 255);
  EXPECT_EQ(pc.Char(1, 1), 201);
  EXPECT_EQ(pc.Attr(1, 1), 0x4E);
  EXPECT_EQ(pc.Attr(3, 3), 0x4E);
}

// The order matters: the fill blanks the whole rectangle, edges included, so a frame drawn before
// it would be wiped out. The "zz" printed first shows that the interior is really cleared, unlike
// with DrawFrame alone.
TEST(DrawBox, FillsThenFrames) {
  TestPc pc;
  PrintAt(3, 3, "zz", 0x07);
  DrawBox(2, 2, 4, 5, 1, 0x70);
  EXPECT_EQ(pc.Text(3, 2, 4), B({179, ' ', ' ', 179}));
  EXPECT_EQ(pc.Attr(3, 3), 0x70);
}

// The buffer takes one word for each cell, row after row, with the character in the low byte and
// the attribute in the high byte. 'a' (0x61) in 0x12 is therefore 0x1261 at index 0, and 'f'
// (0x66) in 0x34 is 0x3466 at index 5, the last of 2 rows by 3 columns.
TEST(Regions, SaveAndRestoreCarryCellsRowByRow) {
  TestPc pc;
  PrintAt(10, 5, "abc", 0x12);
  PrintAt(11, 5, "def", 0x34);
  uint16_t buf[6] = {};
  SaveRegion(10, 5, 11, 7, buf);
  EXPECT_EQ(buf[0], 0x1261);
  EXPECT_EQ(buf[5], 0x3466);
  // Blanking the source first makes sure that the text seen afterwards came from the buffer.
  FillBox(10, 5, 11, 7, 0x07);
  RestoreRegion(10, 6, 11, 8, buf);  // one column to the right
  EXPECT_EQ(pc.Text(10, 5, 4), " abc");
  EXPECT_EQ(pc.Text(11, 5, 4), " def");
  EXPECT_EQ(pc.Attr(11, 8), 0x34);
  EXPECT_EQ(CellAt(10, 6), 0x1261);
}

// Rows 1..25 carry "r<row>" in attribute <row>.
void NumberRows() {
  // Using the row number as the attribute lets a test tell where a cell came from by its colour as
  // well as its text. Only the columns under the text get that colour, two for rows 1 to 9 and
  // three from row 10 on.
  for (int row = 1; row <= 25; ++row) PrintAt(row, 1, "r" + std::to_string(row), row);
}

// The vacated row gets blanks but keeps the colours it had: row 24 stays in attribute 24 under its
// three former characters, although its text has moved to row 23. Rows 1 and 25 lie outside the
// region and must not change.
TEST(Scroll, UpOverRows2To24LeavesRow24BlankInItsOldAttributes) {
  TestPc pc;
  NumberRows();
  ScrollRegionUp(2, 1, 24, 80, 1);
  EXPECT_EQ(pc.RowTrimmed(1), "r1");
  EXPECT_EQ(pc.RowTrimmed(2), "r3");
  EXPECT_EQ(pc.Attr(2, 1), 3);  // whole cells moved
  EXPECT_EQ(pc.RowTrimmed(23), "r24");
  EXPECT_EQ(pc.RowTrimmed(24), "");
  EXPECT_EQ(pc.Attr(24, 1), 24);
  EXPECT_EQ(pc.Attr(24, 3), 24);
  EXPECT_EQ(pc.RowTrimmed(25), "r25");
}

// Rows 3 and 4 move to rows 5 and 6, but only from column 2 on. The "r" in column 1 stays in each
// row, so row 5 reads "r3" with its own colour 5 in column 1 and the colour 3 of the moved cell in
// column 2.
TEST(Scroll, DownBlanksTheTopRowsAndKeepsColumnsOutsideTheRegion) {
  TestPc pc;
  NumberRows();
  ScrollRegionDown(3, 2, 6, 80, 2);
  EXPECT_EQ(pc.RowTrimmed(3), "r");  // column 1 is outside the region
  EXPECT_EQ(pc.Attr(3, 2), 3);
  EXPECT_EQ(pc.RowTrimmed(4), "r");
  EXPECT_EQ(pc.RowTrimmed(5), "r3");
  EXPECT_EQ(pc.Attr(5, 2), 3);
  EXPECT_EQ(pc.Attr(5, 1), 5);
  EXPECT_EQ(pc.RowTrimmed(6), "r4");
  EXPECT_EQ(pc.RowTrimmed(7), "r7");
}

TEST(Scroll, ZeroRowsChangesNothingAndTheWholeHeightBlanksAll) {
  TestPc pc;
  NumberRows();
  ScrollRegionUp(2, 1, 4, 80, 0);
  ScrollRegionDown(2, 1, 4, 80, 0);
  EXPECT_EQ(pc.RowTrimmed(2), "r2");
  ScrollRegionUp(2, 1, 4, 80, 3);
  EXPECT_EQ(pc.RowTrimmed(2), "");
  EXPECT_EQ(pc.RowTrimmed(4), "");
  EXPECT_EQ(pc.Attr(4, 1), 4);
  EXPECT_EQ(pc.RowTrimmed(5), "r5");
}

// A count of 9 exceeds both regions, of three rows and of two. It has to act like the full height,
// since moving or blanking nine rows would reach the neighbours; rows 1, 5 and 8 stand guard
// around the two regions.
TEST(Scroll, MoreRowsThanTheRegionHasStayInsideIt) {
  TestPc pc;
  NumberRows();
  ScrollRegionDown(2, 1, 4, 80, 9);
  ScrollRegionUp(6, 1, 7, 80, 9);
  EXPECT_EQ(pc.RowTrimmed(1), "r1");
  EXPECT_EQ(pc.RowTrimmed(4), "");
  EXPECT_EQ(pc.RowTrimmed(5), "r5");
  EXPECT_EQ(pc.RowTrimmed(7), "");
  EXPECT_EQ(pc.RowTrimmed(8), "r8");
}

TEST(ClearScreen, BlanksEveryRowOfTheModeAndHomesTheCursor) {
  // The configuration gives the adapter, the number of rows and the starting tick count, in that
  // order; a fourth value, where given, sets the adapter switches.
  TestPc pc({AdapterKind::VgaColour, 50, 0});
  FillBox(1, 1, 50, 80, 0x1E);
  PrintAt(50, 80, "x", 0x1E);
  ClearScreen();
  EXPECT_EQ(CellAt(50, 80), 0x0720);
  EXPECT_EQ(CellAt(1, 1), 0x0720);
  CursorState c = GetCursor();
  EXPECT_EQ(c.row, 0);
  EXPECT_EQ(c.column, 0);
}

TEST(ClearScreen, OnAColourGraphicsAdapterClears25Rows) {
  TestPc pc({AdapterKind::Cga, 25, 0});
  FillBox(1, 1, 25, 80, 0x1E);
  ClearScreen();
  EXPECT_EQ(CellAt(25, 80), 0x0720);
  EXPECT_EQ(CellAt(1, 1), 0x0720);
}

// The last argument of FillBox picks a video page. In the 25-row mode one page takes 4096 bytes, a
// little more than the 80 * 25 * 2 = 4000 of its cells, so the first cell of page 1 is at offset
// 4096, not 4000.
TEST(Pages, AnExplicitPageLiesOneRegenLengthFurther) {
  TestPc pc;
  FillBox(1, 1, 1, 2, 0x2F, 1);
  EXPECT_EQ(ReadWord(kVideoColourSeg, 4096), 0x2F20);
  EXPECT_EQ(CellAt(1, 1), 0x0720);  // the active page is untouched
}

TEST(MonochromeScreen, LivesAtB000) {
  TestPc pc({AdapterKind::Mda, 25, 0});
  PrintAt(1, 1, "m", 0x70);
  EXPECT_EQ(ReadWord(kVideoMonoSeg, 0), 0x706D);
  EXPECT_EQ(pc.Char(1, 1), 'm');
}

// On this adapter cell access polls for the retrace, so reaching the end is part of the check: a
// wait for a status that did not change would hang here.
TEST(ColourGraphicsAdapter, CellAccessWaitsForRetraceAndStillEnds) {
  TestPc pc({AdapterKind::Cga, 25, 0});
  EXPECT_EQ(DetectMonitor(), monitor::Cga);
  DrawBox(1, 1, 25, 80, 1, 0x1F);
  PrintAt(2, 2, "cga", 255);
  EXPECT_EQ(pc.Text(2, 2, 3), "cga");
  EXPECT_EQ(pc.Attr(2, 2), 0x1F);
}

// ---- cursor -------------------------------------------------------------------

TEST(Cursor, HideAndShowFlipBit5OfTheStartLineOnly) {
  // Bit 5 (0x20) of the start line switches the cursor off, so hiding turns 0x06 into 0x26 and
  // showing turns it back. The end line and the position must come through unchanged.
  TestPc pc;
  MoveCursor(7, 12);
  HideCursor();
  CursorState c = GetCursor();
  EXPECT_EQ(c.startLine, 0x26);
  EXPECT_EQ(c.endLine, 0x07);
  EXPECT_EQ(c.row, 6);
  EXPECT_EQ(c.column, 11);
  ShowCursor();
  EXPECT_EQ(GetCursor().startLine, 0x06);
}

// The state is saved while the cursor is visible, so putting it back also undoes HideCursor: the
// start line is 0x0B again, without bit 5. Changing saved.row beforehand shows that the position
// comes from the structure and not from the MoveCursor in between.
TEST(Cursor, SetPutsBackPositionAndShape) {
  TestPc pc({AdapterKind::Mda, 25, 0});
  CursorState saved = GetCursor();
  EXPECT_EQ(saved.startLine, 0x0B);
  EXPECT_EQ(saved.endLine, 0x0C);
  MoveCursor(20, 40);
  HideCursor();
  saved.row = 3;
  SetCursor(saved);
  CursorState now = GetCursor();
  EXPECT_EQ(now.row, 3);
  EXPECT_EQ(now.column, 0);
  EXPECT_EQ(now.startLine, 0x0B);
}

// ---- keys, bell, ticks ------------------------------------------------------------

TEST(ReadKey, ReturnsZeroWhileNoKeyIsPressed) {
  TestPc pc;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(ReadKey(), key::None);
}

TEST(ReadKey, ScriptedFunctionKeysComeAsMinusTheirScanCodes) {
  TestPc pc;
  pc.Keys({key::F10, key::ShiftF9, 'q'});
  std::vector<KeyCode> got;
  while (got.size() < 3) {
    // ReadKey does not block and returns 0 when there is nothing to read, so the loop skips the
    // empty polls that come between scripted keys.
    if (KeyCode k = ReadKey()) got.push_back(k);
  }
  EXPECT_EQ(got, (std::vector<KeyCode>{-68, -92, 'q'}));
  EXPECT_TRUE(pc.ScriptDone());
}

// The first empty poll returns at once and each of the nine after it sleeps one tick, which keeps
// a polling loop from spinning and still lets a single look at the keyboard cost no time.
TEST(ReadKey, APollingLoopSleepsOncePerTick) {
  TestPc pc;
  for (int i = 0; i < 10; ++i) ReadKey();
  EXPECT_EQ(pc.ticks, 9u);  // every empty poll after the first waited a tick
}

// The loop makes three calls: 'a', 'b' and then one empty poll. As that is the first empty one it
// does not wait, so no tick passes and the scripted 'c' is not delivered yet.
TEST(ReadKey, DiscardingTypedAheadKeysDoesNotWait) {
  TestPc pc;
  PressKey(KeyEventFor('a'));
  PressKey(KeyEventFor('b'));
  pc.Keys({'c'});
  while (ReadKey() != 0) {
  }
  EXPECT_EQ(pc.ticks, 0u);
  EXPECT_FALSE(pc.ScriptDone());  // the scripted key was not swallowed
}

// PrintAt leaves the cursor on the "k", so a bell code that was drawn as a character would
// overwrite it.
TEST(Beep, RingsTheBellThroughTheBios) {
  TestPc pc;
  PrintAt(1, 1, "k", 0x07);
  Beep();
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(pc.Char(1, 1), 'k');
}

struct WaitCase {
  int n;
  uint64_t maxTicks;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.n << " ticks"; }

class Waits : public testing::TestWithParam<WaitCase> {};

TEST_P(Waits, LastAtMostTheTicksAsked) {
  TestPc pc;
  ReadTicks();  // an earlier look in this tick: the first change may come at once
  WaitTicks(GetParam().n);
  EXPECT_LE(pc.ticks, GetParam().maxTicks);
  // The lower bound is one tick less than asked, as the wait may begin partway through a tick: 18
  // accepts 17 or 18. The guard is needed because the subtraction is unsigned, and for 0 it would
  // wrap to a huge number.
  if (GetParam().n > 0) {
    EXPECT_GE(pc.ticks, uint64_t(GetParam().n) - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Counts, Waits,
                         testing::Values(WaitCase{-3, 0}, WaitCase{0, 0}, WaitCase{1, 1}, WaitCase{18, 18}),
                         [](const auto& info) {
                           // A minus sign is not allowed in a test name, so -3 becomes
                           // Minus3Ticks.
                           const int n = info.param.n;
                           return (n < 0 ? "Minus" + std::to_string(-n) : std::to_string(n)) + "Ticks";
                         });

// The clock starts three ticks before midnight and goes back to 0 during the wait, so comparing
// with a start value plus 6 would not work. pc.ticks counts on from the start of the test without
// the reset, which makes the BIOS count three less: after 6 ticks it is 3.
TEST(WaitTicks, DoesNotStallAcrossMidnight) {
  TestPc pc({AdapterKind::VgaColour, 25, kTicksPerDay - 3});
  WaitTicks(6);
  EXPECT_LE(pc.ticks, 6u);
  EXPECT_EQ(ReadDword(kBiosSeg, kBdaTicks), pc.ticks - 3);
}

TEST(ReadTicks, FollowsTheClock) {
  TestPc pc({AdapterKind::VgaColour, 25, 100});
  pc.AdvanceTicks(25);
  EXPECT_EQ(ReadTicks(), 125u);
}

// ---- adapters ----------------------------------------------------------------------

struct MonitorCase {
  AdapterKind adapter;
  uint8_t switches;
  MonitorType expect;
};
// The switches are converted to int because a stream would print a uint8_t as a character.
void PrintTo(const MonitorCase& c, std::ostream* os) {
  *os << AdapterName(c.adapter) << ", switches " << int(c.switches);
}

class Monitors : public testing::TestWithParam<MonitorCase> {};

TEST_P(Monitors, AreClassifiedFromTheAdapterQueries) {
  MachineConfig cfg{GetParam().adapter, 25, 0, GetParam().switches};
  TestPc pc(cfg);
  EXPECT_EQ(DetectMonitor(), GetParam().expect);
  // The second call is answered from the remembered result, which has to agree with the first
  // detection.
  EXPECT_EQ(DetectMonitor(), GetParam().expect);
}

// The switch settings decide only in the EGA rows: EgaColour is a 200-line display with 0x06 or
// 0x07 but not with 0x09, and EgaMono with 0x06 is classified as Mda. The other adapters are all
// given 0x09.
INSTANTIATE_TEST_SUITE_P(Adapters, Monitors,
                         testing::Values(MonitorCase{AdapterKind::Mda, 0x09, monitor::Mda},
                                         MonitorCase{AdapterKind::Hercules, 0x09, monitor::Hercules},
                                         MonitorCase{AdapterKind::Cga, 0x09, monitor::Cga},
                                         MonitorCase{AdapterKind::EgaMono, 0x0B, monitor::EgaMono},
                                         MonitorCase{AdapterKind::EgaMono, 0x06, monitor::Mda},
                                         MonitorCase{AdapterKind::EgaColour, 0x09, monitor::EgaColour},
                                         MonitorCase{AdapterKind::EgaColour, 0x06, monitor::Ega200Lines},
                                         MonitorCase{AdapterKind::EgaColour, 0x07, monitor::Ega200Lines},
                                         MonitorCase{AdapterKind::VgaMonoController, 0x09,
                                                     monitor::VgaOnMonoController},
                                         MonitorCase{AdapterKind::VgaColour, 0x09, monitor::VgaColour},
                                         MonitorCase{AdapterKind::McgaMono, 0x09, monitor::McgaMono},
                                         MonitorCase{AdapterKind::McgaColour, 0x09, monitor::McgaColour},
                                         MonitorCase{AdapterKind::VgaMono, 0x09, monitor::VgaMono}),
                         [](const auto& info) {
                           const char* hex = "0123456789ABCDEF";
                           // Writing both hex digits of the switches keeps the rows of one adapter
                           // apart, as in Switches0B and Switches06.
                           const uint8_t s = info.param.switches;
                           return AdapterName(info.param.adapter) + "_Switches" + hex[s >> 4] + hex[s & 15];
                         });

TEST(DetectMonitor, IsRememberedUntilTheMachineIsReset) {
  TestPc pc({AdapterKind::Cga, 25, 0});
  EXPECT_EQ(DetectMonitor(), monitor::Cga);
  WriteWord(kBiosSeg, kBdaCrtcBase, 0x3B4);  // would classify as monochrome now
  EXPECT_EQ(DetectMonitor(), monitor::Cga);
  ResetMachine(pc, {AdapterKind::VgaColour, 25, 0});
  EXPECT_EQ(DetectMonitor(), monitor::VgaColour);
}

// ---- row counts --------------------------------------------------------------------

struct RowsCase {
  AdapterKind adapter;
  int maxRows;
  int request;
  bool ok;
  int rowsAfter;
};
void PrintTo(const RowsCase& c, std::ostream* os) {
  *os << AdapterName(c.adapter) << ", at most " << c.maxRows << " rows, " << c.request << " asked";
}

class TextRows : public testing::TestWithParam<RowsCase> {};

TEST_P(TextRows, SwitchWhereTheAdapterAndDisplayAllowAndStayPutOtherwise) {
  const RowsCase& c = GetParam();
  TestPc pc({c.adapter, 25, 0});
  // The limit is set after the machine has started in 25 rows, so a case with a limit of 24 begins
  // in a mode taller than its display.
  pc.maxRows = c.maxRows;
  PrintAt(1, 1, "keep", 0x1E);
  EXPECT_EQ(SetTextRows(c.request), c.ok);
  EXPECT_EQ(ScreenRowsFromBios(), c.rowsAfter);
  EXPECT_EQ(pc.Rows(), c.rowsAfter);
  // Only a refused request has to preserve the screen; a successful mode set may clear it, so the
  // text is not checked then.
  if (!c.ok) {
    EXPECT_EQ(pc.Text(1, 1, 4), "keep");  // a failed request leaves the screen alone
    EXPECT_EQ(pc.Attr(1, 1), 0x1E);
  }
}

// A request succeeds only if the adapter has the mode and the display is tall enough. VGA takes 43
// and 50, colour EGA takes 43 but not 50, and 30 is refused even where 50 fits. The 24-row mode is
// the special case: it is accepted when the display shows just 24 rows, where 25 is refused, and
// turned down on a display of 50.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRows,
    testing::Values(
        RowsCase{AdapterKind::VgaColour, 50, 50, true, 50},
        RowsCase{AdapterKind::VgaColour, 50, 43, true, 43},
        RowsCase{AdapterKind::VgaColour, 50, 25, true, 25},
        RowsCase{AdapterKind::VgaColour, 25, 50, false, 25},
        RowsCase{AdapterKind::VgaColour, 43, 50, false, 25},
        RowsCase{AdapterKind::VgaColour, 43, 43, true, 43},
        RowsCase{AdapterKind::VgaColour, 50, 30, false, 25}, RowsCase{AdapterKind::VgaMono, 50, 50, true, 50},
        RowsCase{AdapterKind::VgaMonoController, 50, 50, true, 50},
        RowsCase{AdapterKind::EgaColour, 50, 43, true, 43},
        RowsCase{AdapterKind::EgaColour, 50, 50, false, 25},
        RowsCase{AdapterKind::EgaMono, 50, 43, false, 25}, RowsCase{AdapterKind::Mda, 50, 43, false, 25},
        RowsCase{AdapterKind::Hercules, 50, 50, false, 25}, RowsCase{AdapterKind::Cga, 50, 43, false, 25},
        RowsCase{AdapterKind::McgaColour, 50, 50, false, 25}, RowsCase{AdapterKind::Mda, 50, 25, true, 25},
        RowsCase{AdapterKind::Cga, 50, 25, true, 25}, RowsCase{AdapterKind::VgaColour, 24, 24, true, 24},
        RowsCase{AdapterKind::VgaColour, 24, 25, false, 25},
        RowsCase{AdapterKind::VgaColour, 50, 24, false, 25},
        RowsCase{AdapterKind::EgaColour, 24, 24, true, 24}, RowsCase{AdapterKind::Mda, 24, 24, true, 24},
        RowsCase{AdapterKind::Cga, 24, 24, true, 24}),
    [](const auto& info) {
      return AdapterName(info.param.adapter) + "_" + std::to_string(info.param.request) + "Rows_Max" +
             std::to_string(info.param.maxRows);
    });

TEST(TextRows, EnhancedAdapterOnA200LineDisplayStaysAt25) {
  // Switches 0x06 on this adapter mean the 200-line display, as in the monitor table above, so 43
  // rows are refused although the adapter itself has that mode.
  TestPc pc({AdapterKind::EgaColour, 25, 0, 0x06});
  EXPECT_FALSE(SetTextRows(43));
  EXPECT_EQ(ScreenRowsFromBios(), 25);
}

TEST(TextRows, BackFrom50To25AndTheRowStrideFollowsTheMode) {
  TestPc pc({AdapterKind::VgaColour, 50, 0});
  EXPECT_EQ(ScreenRowsFromBios(), 50);
  PrintAt(50, 1, "last", 0x07);
  EXPECT_EQ(pc.Text(50, 1, 4), "last");
  EXPECT_TRUE(SetTextRows(25));
  EXPECT_EQ(ScreenRowsFromBios(), 25);
  EXPECT_EQ(ReadWord(kBiosSeg, kBdaRegenLength), 4096);
  EXPECT_EQ(pc.RowTrimmed(1), "");  // the mode set cleared the screen
}

TEST(TextRows, OnTheEnhancedAdapterPutTheCursorAtTheFootOfTheCell) {
  TestPc pc({AdapterKind::EgaColour, 25, 0});
  ASSERT_TRUE(SetTextRows(43));
  // The cursor registers are read through a port pair: the register number goes to 0x3D4 and its
  // value comes back from 0x3D5. Register 0x0A holds the start line and 0x0B the end line, so each
  // read must follow its own selection.
  OutPort(0x3D4, 0x0A);
  EXPECT_EQ(InPort(0x3D5), 6);
  OutPort(0x3D4, 0x0B);
  EXPECT_EQ(InPort(0x3D5), 0);
}

// The second argument is the distance from top to bottom, so 10 gives rows 8 to 18, eleven in all.
// Columns 14 to 67 leave 13 free on either side, and a text of 11 characters from column 35 ends
// at column 45.
TEST(CentredBox, LiesInColumns14To67AroundTheMiddleRow) {
  BoxRect b = CentredBox(25, 10);
  EXPECT_EQ(b.top, 8);
  EXPECT_EQ(b.left, 14);
  EXPECT_EQ(b.bottom, 18);
  EXPECT_EQ(b.right, 67);
  EXPECT_EQ(CentredBox(50, 7).top, 22);
  EXPECT_EQ(CentredColumn(11), 35);
}

// ---- what the host asks for -------------------------------------------------------

// A test machine whose display can shrink, and which can be asked to end.
class RequestingPc : public TestPc {
 public:
  explicit RequestingPc(MachineConfig config = {}) : TestPc(config) {}
  bool endRequested = false;
  int endedAsRequested = 0, repaints = 0;
  bool EndRequested() override { return endRequested; }
  // Counting instead of ending keeps the test process alive, so control comes back to ReadKey and
  // the test can check the count.
  void EndAsRequested() override { ++endedAsRequested; }
  void Repaint() override { ++repaints; }
};

struct Ended {};
// The handlers are plain functions without a context argument, so they report through globals,
// which each test sets to 0 before it relies on them.
int handlerRuns = 0;
[[noreturn]] void EndTheTest(Registers&) {
  ++handlerRuns;
  // The handler must not return to ReadKey, and the exception is how it leaves without ending the
  // process; EXPECT_THROW catches it.
  throw Ended{};
}
int shrinkRuns = 0;
void FitTo25(Registers& r) {
  ++shrinkRuns;
  // The handler answers in ax whether it changed the mode: 1 if 25 rows were set, 0 if they were
  // refused.
  r.ax = SetTextRows(25) ? 1 : 0;
}

TEST(HostRequests, AnEndRequestRunsTheProgramsWayOutWhereKeysAreRead) {
  RequestingPc pc;
  handlerRuns = 0;
  SetEndHandler(EndTheTest);
  pc.Keys({'a'});
  EXPECT_EQ(ReadKey(), key::None);
  pc.endRequested = true;
  EXPECT_THROW(ReadKey(), Ended);
  EXPECT_EQ(handlerRuns, 1);
  EXPECT_EQ(pc.endedAsRequested, 0);
}

TEST(HostRequests, WithoutAWayOutTheHostEndsTheProcess) {
  RequestingPc pc;
  pc.endRequested = true;
  ReadKey();
  EXPECT_EQ(pc.endedAsRequested, 1);
}

// The display shrank below the mode: the handler picks a mode that fits,
// and the caller gets Ctrl+L to bring its screen up to date; a key that was
// waiting comes next.
TEST(HostRequests, ADisplayTooShortForTheModeRunsTheShrinkHandler) {
  RequestingPc pc;
  ASSERT_TRUE(SetTextRows(50));
  shrinkRuns = 0;
  SetShrinkHandler(FitTo25);
  EXPECT_EQ(ReadKey(), key::None);
  EXPECT_EQ(shrinkRuns, 0);
  PressKey(KeyEventFor('x'));
  // A limit of 30 is too short for the 50 rows shown but has room for the 25 the handler chooses.
  // The mode then fits, so the next ReadKey delivers the waiting 'x' without a second run.
  pc.maxRows = 30;
  EXPECT_EQ(ReadKey(), key::CtrlL);
  EXPECT_EQ(shrinkRuns, 1);
  EXPECT_EQ(ScreenRowsFromBios(), 25);
  EXPECT_EQ(ReadKey(), 'x');
  EXPECT_EQ(shrinkRuns, 1);
}

// A box belongs to a dialog waiting for its key: the screen stays as it is
// until what the box covered is drawn again (the dialog put back what was
// under it, the key loop redrew its rows) or the screen is cleared.
TEST(HostRequests, WhileABoxIsShownTheModeStays) {
  struct Case {
    const char* name;
    std::function<void()> afterBox;
    bool boxGone;
  } cases[] = {
      {"NothingDrawn", [] {}, false},
      {"TextInsideTheBox", [] { PrintAt(12, 20, "inside", 0x70); }, false},
      {"SomeRowsDrawnOver", [] { PrintAt(12, 1, std::string(80, 'x'), 0x17); }, false},
      {"AllRowsDrawnOver",
       [] {
         // Rows 10 to 20 are all the rows of the box, drawn at full width. The case before covers
         // row 12 alone, which leaves the rest of the box showing.
         for (int row = 10; row <= 20; ++row) PrintAt(row, 1, std::string(80, 'x'), 0x17);
       },
       true},
      {"WhatItCoveredPutBack",
       [] {
         // The buffer matches the rectangle of the box, 11 rows by 54 columns. Its contents do not
         // matter here, only that the whole area is written.
         std::vector<uint16_t> cells(11 * 54);
         RestoreRegion(10, 14, 20, 67, cells.data());
       },
       true},
      {"ScreenCleared", [] { ClearScreen(); }, true},
  };
  for (const Case& c : cases) {
    RequestingPc pc;
    ASSERT_TRUE(SetTextRows(50));
    shrinkRuns = 0;
    SetShrinkHandler(FitTo25);
    DrawBox(10, 14, 20, 67, 1, 0x70);
    // A frame drawn within the box, here around its top three rows, is part of the dialog and must
    // not count as covering it.
    DrawFrame(10, 14, 12, 67, 1, 0x70);
    pc.maxRows = 43;
    c.afterBox();
    EXPECT_EQ(ReadKey(), c.boxGone ? key::CtrlL : key::None) << c.name;
    EXPECT_EQ(ScreenRowsFromBios(), c.boxGone ? 25 : 50) << c.name;
  }
}

// The layer's state is part of the program's memory: memory put back as it
// was brings back the handlers and the boxes shown then, whatever was drawn
// or set in between (by another program, while this one was swapped out).
TEST(HostRequests, TheLayersStateGoesWithTheProgramsMemory) {
  RequestingPc pc;
  ASSERT_TRUE(SetTextRows(50));
  shrinkRuns = 0;
  SetShrinkHandler(FitTo25);
  uint8_t* program = MemPtr(ProgramDataSeg(), 0);
  const std::vector<uint8_t> saved(program, program + kProgramDataEnd);
  // The box and the missing handler would each keep the mode at 50 rows. Both changes come after
  // the copy was taken, so putting the memory back must undo both before the shrink can take
  // effect.
  DrawBox(10, 14, 20, 67, 1, 0x70);
  SetShrinkHandler(nullptr);
  std::copy(saved.begin(), saved.end(), program);
  pc.maxRows = 43;
  EXPECT_EQ(ReadKey(), key::CtrlL);
  EXPECT_EQ(shrinkRuns, 1);
  EXPECT_EQ(ScreenRowsFromBios(), 25);
}

TEST(HostRequests, WithoutAShrinkHandlerTheModeStays) {
  RequestingPc pc;
  ASSERT_TRUE(SetTextRows(50));
  pc.maxRows = 25;
  // With no handler to pick another mode the caller gets no Ctrl+L either, as nothing on its
  // screen has changed.
  EXPECT_EQ(ReadKey(), key::None);
  EXPECT_EQ(ScreenRowsFromBios(), 50);
}

// A repaint is asked for once by ClearScreen and once by RepaintScreen itself; printing text and
// drawing a box leave the count at 2.
TEST(Repaint, ClearingTheScreenAndRepaintShowEverythingAfresh) {
  RequestingPc pc;
  ClearScreen();
  EXPECT_EQ(pc.repaints, 1);
  RepaintScreen();
  EXPECT_EQ(pc.repaints, 2);
  PrintAt(3, 3, "no repaint for cells", 0x07);
  DrawBox(2, 2, 8, 40, 1, 0x70);
  EXPECT_EQ(pc.repaints, 2);
}

}  // namespace
}  // namespace docview
