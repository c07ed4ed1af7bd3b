// The window geometry: the half-screen layouts, the row-count switch per
// adapter, the end-of-document limit, the screen found at start-up and put
// back at the end.
#include <gtest/gtest.h>

#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

struct LayoutCase {
  int screenRows, halfScreenMode;
  int top, rows, bottom;
};
void PrintTo(const LayoutCase& c, std::ostream* os) {
  *os << c.screenRows << " rows, half-screen mode " << c.halfScreenMode;
}

class LayoutWindowTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutWindowTest, PlacesTheWindow) {
  const LayoutCase& c = GetParam();
  TestPc pc;
  View().screenRows = int16_t(c.screenRows);
  View().halfScreenMode = int16_t(c.halfScreenMode);
  LayoutWindow();
  EXPECT_EQ(View().windowTopRow, c.top);
  EXPECT_EQ(View().windowRows, c.rows);
  EXPECT_EQ(View().windowBottomRow, c.bottom);
}

INSTANTIATE_TEST_SUITE_P(Modes, LayoutWindowTest,
                         ::testing::Values(LayoutCase{25, 0, 1, 25, 25}, LayoutCase{25, 1, 1, 12, 12},
                                           LayoutCase{25, 2, 14, 12, 25}, LayoutCase{43, 0, 1, 43, 43},
                                           LayoutCase{43, 1, 1, 21, 21}, LayoutCase{43, 2, 23, 21, 43},
                                           LayoutCase{50, 0, 1, 50, 50}, LayoutCase{50, 1, 1, 25, 25},
                                           LayoutCase{50, 2, 26, 25, 50}),
                         [](const auto& info) {
                           const int mode = info.param.halfScreenMode;
                           return std::to_string(info.param.screenRows) + "Rows_" +
                                  (mode == 0   ? "Whole"
                                   : mode == 1 ? "TopHalf"
                                               : "BottomHalf");
                         });

struct LimitCase {
  const char* name;
  int pages, linesPerPage, lastPageLines;
  bool separators;
  int windowRows;
  int32_t limit;
};

class TopLineLimitTest : public ::testing::TestWithParam<LimitCase> {};

TEST_P(TopLineLimitTest, PutsTheLineAfterTheLastIntoTheBottomRow) {
  const LimitCase& c = GetParam();
  TestPc pc;
  DocSpec doc = NumberedDocument(c.pages, c.linesPerPage, c.lastPageLines);
  doc.separators = c.separators;
  ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
  View().windowRows = int16_t(c.windowRows);
  ComputeTopLineLimit();
  EXPECT_EQ(View().topLineLimit, c.limit);
}

INSTANTIATE_TEST_SUITE_P(Documents, TopLineLimitTest,
                         ::testing::Values(LimitCase{"FullLastPage", 3, 40, 0, false, 25, 100},
                                           LimitCase{"ShortLastPage", 3, 40, 7, false, 25, 67},
                                           LimitCase{"Separators", 3, 40, 0, true, 25, 102},
                                           LimitCase{"HalfWindow", 3, 40, 0, false, 12, 113},
                                           LimitCase{"ShorterThanTheWindow", 1, 40, 5, false, 25, 2},
                                           LimitCase{"ExactlyTheWindow", 1, 40, 21, false, 25, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ToggleCase {
  const char* name;
  AdapterKind adapter;
  int toggled;
};

class ToggleRowsTest : public ::testing::TestWithParam<ToggleCase> {};

TEST_P(ToggleRowsTest, SwitchesBetween25AndWhatTheAdapterOffers) {
  const ToggleCase& c = GetParam();
  ViewerPc pc({.adapter = c.adapter});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  pc.KeysEach({key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, c.toggled);
  EXPECT_EQ(pc.Rows(), c.toggled);
  EXPECT_EQ(View().windowBottomRow, c.toggled);
  EXPECT_EQ(pc.Attr(c.toggled, 1), kBar);
  EXPECT_EQ(pc.RowTrimmed(c.toggled - 1), LineText(c.toggled - 2));

  pc.KeysEach({key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, 25);
  EXPECT_EQ(pc.Rows(), 25);
  EXPECT_EQ(pc.Attr(25, 1), kBar);
}

INSTANTIATE_TEST_SUITE_P(Adapters, ToggleRowsTest,
                         ::testing::Values(ToggleCase{"Mda", AdapterKind::Mda, 25},
                                           ToggleCase{"EgaColour", AdapterKind::EgaColour, 43},
                                           ToggleCase{"VgaColour", AdapterKind::VgaColour, 50}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, MoreRowsAtTheDocumentEndPullTheViewBackWithAFlash) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  pc.KeysEach({key::End, key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  // 25 rows end at topLine 99; 50 rows show lines 74..121, line 121 being
  // the empty line after the last.
  EXPECT_EQ(View().topLine, 74);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(74));
  EXPECT_EQ(pc.RowTrimmed(48), LineText(120));
  EXPECT_EQ(pc.RowTrimmed(49), "");
  EXPECT_EQ(pc.inversions, (std::vector<int>{50, 50}));
  EXPECT_EQ(pc.Attr(50, 1), kBar);
}

TEST(Geometry, ADocumentShorterThanTheWindowStaysOnLineOne) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40, 5))));
  pc.KeysEach({key::Down, key::PgDn, key::End});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLineLimit, 2);
  EXPECT_EQ(View().topLine, 1);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(1));
  EXPECT_EQ(pc.RowTrimmed(6), LineText(5));
  EXPECT_EQ(pc.RowTrimmed(7), "");
  // Down and PgDn pass the end; End lands on line 1 without passing it.
  EXPECT_EQ(pc.inversions, (std::vector<int>{25, 25, 25, 25}));
}

TEST(Geometry, HalfScreenWindowsShowTheStartupScreenAround) {
  ViewerPc pc;
  PrintAt(13, 1, "shell prompt", 0x07);
  PrintAt(20, 1, "more output", 0x07);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  pc.KeysEach({key::ShiftF9, key::ShiftF9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().halfScreenMode, 2);
  EXPECT_EQ(pc.RowTrimmed(13), "shell prompt");
  EXPECT_EQ(pc.Attr(13, 1), 0x07);
  EXPECT_EQ(pc.Attr(14, 1), kBar);  // title bar
  EXPECT_EQ(pc.RowTrimmed(15), LineText(1));
  EXPECT_EQ(pc.RowTrimmed(24), LineText(10));
  EXPECT_EQ(pc.Attr(25, 1), kBar);  // status line

  pc.KeysEach({key::ShiftF9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().halfScreenMode, 0);
  EXPECT_EQ(View().windowRows, 25);
  EXPECT_EQ(pc.RowTrimmed(13), LineText(12));
  EXPECT_EQ(pc.RowTrimmed(20), LineText(19));
}

TEST(Geometry, UpperHalfPagesByNineLines) {
  ViewerPc pc;
  PrintAt(20, 1, "more output", 0x07);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  pc.KeysEach({key::ShiftF9, key::PgDn});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 10);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(10));
  EXPECT_EQ(pc.RowTrimmed(11), LineText(19));
  EXPECT_EQ(pc.Attr(12, 1), kBar);
  EXPECT_EQ(pc.RowTrimmed(20), "more output");
}

// The line buffer holds two pages; the rows of a taller window beyond them
// show their lines too.
TEST(Geometry, RowsBeyondTheTwoBufferedPagesShowTheirLines) {
  ViewerPc pc({.rows = 50});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(12, 10))));
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, 50);
  for (int row = 2; row <= 49; ++row) EXPECT_EQ(pc.RowTrimmed(row), LineText(row - 1)) << "row " << row;
  EXPECT_EQ(pc.Attr(22, 1), kText);
  EXPECT_EQ(pc.Attr(50, 1), kBar);
}

// At the end the bottom text row shows the line after the last, one past
// what the two buffered pages hold: it comes out blank.
TEST(Geometry, TheRowAfterTheLastLineIsBlank) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(2, 30))));
  pc.KeysEach({key::End});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 39);
  EXPECT_EQ(pc.RowTrimmed(23), LineText(60));
  EXPECT_EQ(pc.RowTrimmed(24), "");
}

TEST(Geometry, StartsInTheRowsFoundAndPutsTheScreenBack) {
  ViewerPc pc({.rows = 50});
  PrintAt(40, 3, "before", 0x2A);
  MoveCursor(10, 5);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  EXPECT_EQ(View().startupRows, 50);
  pc.KeysEach({key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.Rows(), 25);
  RestoreScreen();
  EXPECT_EQ(pc.Rows(), 50);
  EXPECT_EQ(pc.Text(40, 3, 6), "before");
  EXPECT_EQ(pc.Attr(40, 3), 0x2A);
  EXPECT_EQ(pc.RowTrimmed(1), "");
  const CursorState cursor = GetCursor();
  EXPECT_EQ(cursor.row, 9);
  EXPECT_EQ(cursor.column, 4);
}

TEST(Geometry, MonochromeAdaptersUseTheMonochromeTextColour) {
  for (AdapterKind adapter : {AdapterKind::Mda, AdapterKind::Hercules, AdapterKind::VgaColour}) {
    TestPc pc({.adapter = adapter});
    ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40))));
    EXPECT_EQ(View().textAttr, adapter == AdapterKind::VgaColour ? kText : 0x07);
  }
}

// ---- the display's size -------------------------------------------------------------

// An 80x24 terminal: 24 rows with the layout of 25, a title bar, 22 text
// rows and the status line; a page is 21 lines.
TEST(DisplayRows, TwentyFourRowsKeepTheLayout) {
  ViewerPc pc({.rows = 24});
  pc.maxRows = 24;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  EXPECT_EQ(View().startupRows, 24);
  pc.KeysEach({key::PgDn, key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, 24);
  EXPECT_EQ(pc.Rows(), 24);
  EXPECT_EQ(View().topLine, 22);
  EXPECT_EQ(pc.Attr(1, 1), kBar);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(22));
  EXPECT_EQ(pc.RowTrimmed(23), LineText(43));
  EXPECT_EQ(pc.Attr(23, 1), kText);
  EXPECT_EQ(pc.Attr(24, 1), kBar);
  EXPECT_EQ(View().windowBottomRow, 24);
}

struct DisplayCase {
  const char* name;
  int maxRows, startRows;
  int afterF9, afterF9Twice;
};

class DisplayModes : public ::testing::TestWithParam<DisplayCase> {};

// F9 goes only to the modes the display shows.
TEST_P(DisplayModes, F9CyclesTheModesThatFit) {
  const DisplayCase& c = GetParam();
  ViewerPc pc({.rows = c.startRows});
  pc.maxRows = c.maxRows;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  pc.KeysEach({key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, c.afterF9);
  EXPECT_EQ(pc.Rows(), c.afterF9);
  EXPECT_EQ(pc.Attr(c.afterF9, 1), kBar);
  pc.KeysEach({key::F9});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, c.afterF9Twice);
  EXPECT_EQ(pc.Rows(), c.afterF9Twice);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DisplayModes,
                         ::testing::Values(DisplayCase{"Rows24", 24, 24, 24, 24},
                                           DisplayCase{"Rows30", 30, 25, 25, 25},
                                           DisplayCase{"Rows45", 43, 25, 43, 25},
                                           DisplayCase{"Rows45From43", 43, 43, 25, 43},
                                           DisplayCase{"Rows50", 50, 25, 50, 25}),
                         [](const auto& info) { return std::string(info.param.name); });

// A test machine whose display shrinks once the view has left line 1, and
// which counts the repaints asked of it.
class ShrinkingPc : public ViewerPc {
 public:
  explicit ShrinkingPc(MachineConfig config, int shrinkTo) : ViewerPc(config), shrinkTo_(shrinkTo) {
    onIdle = [this] {
      if (View().topLine > 1 && maxRows != shrinkTo_) {
        maxRows = shrinkTo_;
        rowsWhenShrunk = ScreenRowsFromBios();
      }
    };
  }
  void Repaint() override { ++repaints; }
  int repaints = 0;
  int rowsWhenShrunk = 0;

 private:
  int shrinkTo_;
};

struct ShrinkCase {
  const char* name;
  int startRows, shrinkTo, fallBackTo;
};

class Shrinking : public ::testing::TestWithParam<ShrinkCase> {};

// The terminal shrinks below the mode: the viewer falls back to the largest
// mode that fits, as if F9 had been pressed, and goes on from the same line.
TEST_P(Shrinking, FallsBackToTheLargestModeThatFits) {
  const ShrinkCase& c = GetParam();
  ShrinkingPc pc({.rows = c.startRows}, c.shrinkTo);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  pc.KeysEach({key::Down, key::Down});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.rowsWhenShrunk, c.startRows);
  EXPECT_EQ(View().screenRows, c.fallBackTo);
  EXPECT_EQ(View().savedScreenRows, c.fallBackTo);
  EXPECT_EQ(pc.Rows(), c.fallBackTo);
  EXPECT_EQ(View().topLine, 3);
  EXPECT_EQ(pc.Attr(1, 1), kBar);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(3));
  EXPECT_EQ(pc.RowTrimmed(c.fallBackTo - 1), LineText(c.fallBackTo + 0));
  EXPECT_EQ(pc.Attr(c.fallBackTo, 1), kBar);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Shrinking,
                         ::testing::Values(ShrinkCase{"From50To43", 50, 43, 43},
                                           ShrinkCase{"From50To25", 50, 30, 25},
                                           ShrinkCase{"From43To24", 43, 24, 24},
                                           ShrinkCase{"From25To24", 25, 24, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// A display that changes size as the view moves: at topLine 2 it shows
// `first` rows at most, from topLine 3 on `then`.
struct RegrowCase {
  const char* name;
  int startRows, first, then, rows;
};

class Regrowing : public ::testing::TestWithParam<RegrowCase> {};

// The 24 rows stand in for 25 only while the display is too short: grown
// back, the viewer is in 25 rows again, its status line on the last row
// (it stayed on row 24, with row 25 empty, until F9).
TEST_P(Regrowing, TwentyFourRowsGiveWayTo25) {
  const RegrowCase& c = GetParam();
  ViewerPc pc({.rows = c.startRows});
  pc.maxRows = c.startRows;
  pc.onIdle = [&] {
    if (View().topLine == 2) pc.maxRows = c.first;
    if (View().topLine >= 3) pc.maxRows = c.then;
  };
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  pc.KeysEach({key::Down, key::Down});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().screenRows, c.rows);
  EXPECT_EQ(pc.Rows(), c.rows);
  EXPECT_EQ(View().windowBottomRow, c.rows);
  EXPECT_EQ(pc.Attr(c.rows, 1), kBar);
  EXPECT_EQ(pc.Text(c.rows, 2, 7), "F1-Help");
  EXPECT_EQ(pc.RowTrimmed(2), LineText(3));
  EXPECT_EQ(pc.RowTrimmed(c.rows - 1), LineText(c.rows));
  EXPECT_EQ(pc.Attr(c.rows - 1, 1), kText);
}

INSTANTIATE_TEST_SUITE_P(Sizes, Regrowing,
                         ::testing::Values(RegrowCase{"From25To24To25", 25, 24, 25, 25},
                                           RegrowCase{"From25To24To30", 25, 24, 30, 25},
                                           RegrowCase{"From50To24To50", 50, 24, 50, 25},
                                           RegrowCase{"StartedIn24Grown", 24, 24, 25, 25},
                                           RegrowCase{"StillTooShortStays24", 25, 24, 24, 24}),
                         [](const auto& info) { return std::string(info.param.name); });

// The help box is a dialog waiting for its key: it stays in its mode behind
// the host's grow message, and the fall-back follows once it is closed.
TEST(Shrinking, AnOpenHelpBoxWaitsForItsKey) {
  ShrinkingPc pc({.rows = 50}, 30);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  int rowsInHelp = 0;
  pc.onIdle = [&] {
    if (pc.RowText(17).find("<Up> - Up one line") != std::string::npos && pc.maxRows == 50) {
      pc.maxRows = 30;
    } else if (pc.maxRows == 30 && rowsInHelp == 0) {
      rowsInHelp = ScreenRowsFromBios();
    }
  };
  pc.KeysEach({key::F1, 'x'});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(rowsInHelp, 50);
  EXPECT_EQ(View().screenRows, 25);
  EXPECT_EQ(pc.Rows(), 25);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(1));
}

// A dialog that puts back what it covered and returns to the key loop
// (naming a bookmark, given up with Esc) leaves no box behind: a shrink
// after it still falls back.
TEST(Shrinking, AfterADialogClosedIntoTheLoop) {
  ShrinkingPc pc({.rows = 50}, 30);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  pc.KeysEach({key::F5, key::Esc, key::Down});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.rowsWhenShrunk, 50);
  EXPECT_EQ(View().screenRows, 25);
  EXPECT_EQ(pc.Rows(), 25);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(2));
  EXPECT_EQ(pc.Attr(25, 1), kBar);
}

// The display shrinks while the title bar flashes at the document's start:
// the flash's drain of typed-ahead keys takes the Ctrl+L, and the text
// shows all the same, before any further key.
TEST(Shrinking, DuringAFlashTheTextStillShows) {
  ViewerPc pc({.rows = 50});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
  std::string firstRowAfter;
  pc.onIdle = [&] {
    if (pc.maxRows == 50 && !pc.inversions.empty()) pc.maxRows = 30;
    if (pc.maxRows == 30 && ScreenRowsFromBios() == 25 && firstRowAfter.empty())
      firstRowAfter = pc.RowTrimmed(2) + ".";
  };
  pc.KeysEach({key::Up});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(firstRowAfter, LineText(1) + ".");
  EXPECT_EQ(View().screenRows, 25);
}

// Back from the menu, a mode the display no longer shows gives way to one it does.
TEST(Shrinking, EnteringTheViewerAgainTakesAModeThatFits) {
  struct Case {
    int saved, maxRows, entered;
  } cases[] = {{50, 30, 25}, {50, 45, 43}, {25, 24, 24}, {24, 50, 25}};
  for (const Case& c : cases) {
    ViewerPc pc;
    ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40))));
    View().savedScreenRows = int16_t(c.saved);
    pc.maxRows = c.maxRows;
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_EQ(View().screenRows, c.entered) << c.saved << " rows on a display of " << c.maxRows;
    EXPECT_EQ(pc.Rows(), c.entered);
  }
}

// What the exit puts into the trailer before saving it: the place, and the
// text colour into the field of this adapter kind, the other left as read.
TEST(StoreViewInTrailer, ThePlaceAndTheColourOfTheAdapterKind) {
  struct Case {
    MonitorType monitor;
    int16_t mono, colour;
  } cases[] = {{1, 0x4F, 0x1E}, {2, 0x4F, 0x1E}, {3, 0x07, 0x4F}, {7, 0x07, 0x4F}};
  for (const Case& c : cases) {
    TestPc pc;
    ASSERT_TRUE(OpenTestDocument(WriteDocument(NumberedDocument(2, 40))));
    View().monitorType = c.monitor;
    View().textAttr = 0x4F;
    View().topLine = 61;
    StoreViewInTrailer();
    EXPECT_EQ(Trailer().savedTopLine, 61) << c.monitor;
    EXPECT_EQ(Trailer().monoTextAttr, c.mono) << c.monitor;
    EXPECT_EQ(Trailer().colourTextAttr, c.colour) << c.monitor;
  }
}

// Ctrl+L shows the screen afresh without changing the view.
TEST(Repaint, CtrlLRepaintsAndKeepsTheView) {
  ShrinkingPc pc({}, 50);
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(5, 40)), 7));
  pc.Keys({key::CtrlL});
  pc.WaitTicksThen(2);
  pc.Keys({key::Esc});
  const uint32_t rendered = Viewer().renderedRows;
  EnterViewer();
  EXPECT_EQ(pc.repaints, 2);  // the full redraw on entering, then Ctrl+L
  EXPECT_EQ(View().topLine, 7);
  EXPECT_EQ(Viewer().renderedRows - rendered, 23u) << "nothing is drawn again";
  EXPECT_EQ(pc.RowTrimmed(2), LineText(7));
}

}  // namespace
}  // namespace docview
