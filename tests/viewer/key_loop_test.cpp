// The main key loop: vertical and horizontal moves, the flash at either end
// of the document, what is drawn for which key, and the ways out.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <span>

#include "navigation/navigation.h"
#include "output/output.h"
#include "popup/popup.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Three pages of 40 lines: 120 lines; with 25 rows topLineLimit is 100.
class KeyLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)))); }
  // Plays the keys, then an Esc that makes EnterViewer return, so checks after Play see the final
  // state. Tests that have queued their own keys call it with an empty list to add just the Esc.
  void Play(std::initializer_list<int16_t> keys) {
    pc.KeysEach(keys);
    pc.Keys({key::Esc});
    EnterViewer();
  }
  void ExpectTextFrom(int32_t top) {
    for (int row = 2; row <= 24; ++row) {
      const std::string line = top + row - 2 <= 120 ? LineText(top + row - 2) : "";
      EXPECT_EQ(pc.RowTrimmed(row), line) << "row " << row;
    }
  }
  ViewerPc pc;
};

// A move with its start, its end and the screen rows inverted on the way; an empty list means the
// move must not flash.
struct MoveCase {
  const char* name;
  int32_t startLine;
  std::vector<int16_t> keys;
  int32_t topLine;
  std::vector<int> inversions;
};

// KeyLoopTest is a plain fixture, so the parameter comes in through WithParamInterface instead of
// TestWithParam.
class VerticalMoveTest : public KeyLoopTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(VerticalMoveTest, MovesAndFlashesAtTheEnds) {
  const MoveCase& c = GetParam();
  View().topLine = c.startLine;
  for (int16_t k : c.keys) pc.Key(k);
  Play({});
  EXPECT_EQ(View().topLine, c.topLine);
  ExpectTextFrom(c.topLine);
  EXPECT_EQ(pc.inversions, c.inversions);
  // The title and status bars must have their own colour back after a flash.
  EXPECT_EQ(pc.Attr(1, 1), kBar);
  EXPECT_EQ(pc.Attr(25, 80), kBar);
}

// A flash inverts its row and then inverts it back, so one flash is recorded as the same row
// twice.
const std::vector<int> kTitleFlash = {1, 1};
const std::vector<int> kStatusFlash = {25, 25};

// A page moves 22 lines, one fewer than the 23 shown, so one line stays in view. From 70 the first
// PgDn reaches 92; the second would reach 114, is cut to 99 and flashes. From 77 it lands on 99
// exactly, which is no overrun and does not flash.
INSTANTIATE_TEST_SUITE_P(
    Keys, VerticalMoveTest,
    ::testing::Values(MoveCase{"DownOneLine", 1, {key::Down}, 2, {}},
                      MoveCase{"UpOnLineOneFlashesTheTitle", 1, {key::Up}, 1, kTitleFlash},
                      MoveCase{"DownAtTheEndFlashesTheStatusLine", 99, {key::Down}, 99, kStatusFlash},
                      MoveCase{"PgDnByTwentyTwo", 1, {key::PgDn, key::PgDn}, 45, {}},
                      MoveCase{"PgDnLandsAtTheLimit", 70, {key::PgDn, key::PgDn}, 99, kStatusFlash},
                      MoveCase{"PgDnExactlyToTheLimitDoesNotFlash", 77, {key::PgDn}, 99, {}},
                      MoveCase{"PgUpNearTheStart", 10, {key::PgUp}, 1, kTitleFlash},
                      MoveCase{"EndThenPgUp", 1, {key::End, key::PgUp}, 77, {}},
                      MoveCase{"HomeFromTheEnd", 99, {key::Home}, 1, {}},
                      MoveCase{"EndTwice", 1, {key::End, key::End}, 99, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the letters of other pagers ------------------------------------------

struct LetterCase {
  const char* name;
  int16_t letter;
  int32_t topLine;  // from line 5
};

class PagerLetterTest : public KeyLoopTest, public ::testing::WithParamInterface<LetterCase> {};

TEST_P(PagerLetterTest, MoveLikeTheArrows) {
  View().topLine = 5;
  Play({GetParam().letter});
  EXPECT_EQ(View().topLine, GetParam().topLine);
  ExpectTextFrom(GetParam().topLine);
}

INSTANTIATE_TEST_SUITE_P(Letters, PagerLetterTest,
                         ::testing::Values(LetterCase{"JIsDown", 'j', 6}, LetterCase{"KIsUp", 'k', 4},
                                           LetterCase{"CapitalJDoesNothing", 'J', 5},
                                           LetterCase{"CapitalKDoesNothing", 'K', 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyLoopTest, QLeavesLikeEsc) {
  pc.Keys({'q'});
  EnterViewer();  // returns, the menu being enabled
  EXPECT_TRUE(pc.ScriptDone());
  EXPECT_EQ(View().quitRequested, 1);
}

TEST_F(KeyLoopTest, HShowsTheHelpLikeF1) {
  bool helpShown = false;
  // The help is gone again when Play returns, so the idle hook looks for its first line during the
  // waits and remembers having seen it.
  pc.onIdle = [&] {
    helpShown = helpShown || pc.Text(5, 5, 30).find("<Up> - Up one line") != std::string::npos;
  };
  // The x closes the help, leaving the Esc from Play for the viewer itself.
  Play({'h', 'x'});
  EXPECT_TRUE(helpShown);
  ExpectTextFrom(1);
}

TEST_F(KeyLoopTest, KeysHeldAtTheEndAreDiscardedByTheFlash) {
  View().topLine = 99;
  pc.KeysAtOnce({key::Down, key::Up, key::Up, key::Up});
  // The pause makes the Esc arrive after the flash, which would otherwise discard it with the rest
  // and leave the loop without a way out.
  pc.WaitTicksThen(8);
  Play({});
  EXPECT_EQ(View().topLine, 99);
  EXPECT_EQ(pc.inversions, kStatusFlash);
}

TEST_F(KeyLoopTest, KeysQueuedBeforeTheEndStillAct) {
  View().topLine = 97;
  // The moves are 97 to 98, 99 and back to 98. Arriving at the last position does not flash, so
  // the queued Up is kept.
  pc.KeysAtOnce({key::Down, key::Down, key::Up});
  pc.WaitTicksThen(8);
  Play({});
  EXPECT_EQ(View().topLine, 98);
  EXPECT_TRUE(pc.inversions.empty());
}

// The flag redrawn tells whether the key repaints the whole text, which can happen even when the
// column stays the same.
struct ColumnCase {
  const char* name;
  int startColumn;
  int16_t k;
  int leftColumn;
  bool redrawn;
};

class HorizontalMoveTest : public KeyLoopTest, public ::testing::WithParamInterface<ColumnCase> {};

TEST_P(HorizontalMoveTest, ChangesTheColumnWithinBounds) {
  const ColumnCase& c = GetParam();
  View().leftColumn = int16_t(c.startColumn);
  pc.Key(c.k);
  Play({});
  EXPECT_EQ(View().leftColumn, c.leftColumn);
  // The first picture draws 23 rows; 46 means exactly one further full drawing.
  EXPECT_EQ(Viewer().renderedRows, c.redrawn ? 46u : 23u);
  // Row 2 shows "Line 1" from text column leftColumn on.
  const std::string line = LineText(1);
  std::string expected = size_t(c.leftColumn) <= line.size() ? line.substr(size_t(c.leftColumn - 1)) : "";
  if (c.leftColumn > 1) expected = expected.empty() ? "\xAE" : "\xAE" + expected.substr(1);
  EXPECT_EQ(pc.RowTrimmed(2), expected);
}

// The column is held between 1 and 56. At the right edge the keys differ: Right at 56 does
// nothing, while Tab at 56 still redraws. At the left edge neither Left nor Shift-Tab draws.
INSTANTIATE_TEST_SUITE_P(Keys, HorizontalMoveTest,
                         ::testing::Values(ColumnCase{"RightByOne", 1, key::Right, 2, true},
                                           ColumnCase{"RightAtTheLastColumnDoesNothing", 56, key::Right, 56,
                                                      false},
                                           ColumnCase{"LeftByOne", 3, key::Left, 2, true},
                                           ColumnCase{"LeftAtColumnOneDoesNothing", 1, key::Left, 1, false},
                                           ColumnCase{"TabByFive", 1, key::Tab, 6, true},
                                           ColumnCase{"TabStopsAt56", 54, key::Tab, 56, true},
                                           ColumnCase{"TabAt56RedrawsAnyway", 56, key::Tab, 56, true},
                                           ColumnCase{"ShiftTabByFive", 20, key::ShiftTab, 15, true},
                                           ColumnCase{"ShiftTabStopsAtOne", 3, key::ShiftTab, 1, true},
                                           ColumnCase{"ShiftTabAtOneDoesNothing", 1, key::ShiftTab, 1, false},
                                           ColumnCase{"CtrlLeft", 30, key::CtrlLeft, 1, true},
                                           ColumnCase{"CtrlRight", 1, key::CtrlRight, 56, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(KeyLoopTest, HomeFromTheMiddleResetsLineAndColumn) {
  View().topLine = 50;
  View().leftColumn = 21;
  Play({key::Home});
  EXPECT_EQ(View().topLine, 1);
  EXPECT_EQ(View().leftColumn, 1);
  ExpectTextFrom(1);
}

// On line 1 already, Home changes only the column, which must still show.
TEST_F(KeyLoopTest, HomeOnLineOneRedrawsForTheColumn) {
  View().leftColumn = 3;
  Play({key::Home});
  EXPECT_EQ(View().leftColumn, 1);
  ExpectTextFrom(1);
}

TEST_F(KeyLoopTest, KeysThatChangeNothingDrawNothing) {
  View().topLine = 1;
  // F2 with printing not allowed by the document, Backspace with an empty
  // return stack and Space without a search text.
  Play({'x', '5', key::F2, key::F7, key::Backspace, key::Space, 'n', key::F10, key::Home});
  EXPECT_EQ(Viewer().renderedRows, 23u);
  EXPECT_EQ(pc.bells, 0);
  EXPECT_EQ(View().topLine, 1);
}

TEST_F(KeyLoopTest, OneLineMovesScrollAndDrawOneRow) {
  View().topLine = 10;
  Play({key::Down, key::Down, key::Up});
  // The moves go 10, 11, 12, 11; with three full redraws the count would be 92 instead of 26.
  EXPECT_EQ(Viewer().renderedRows, 23u + 3u);
  ExpectTextFrom(11);
}

TEST_F(KeyLoopTest, AltUWithoutThePopupBeeps) {
  Play({key::AltU});
  EXPECT_EQ(pc.bells, 1);
  EXPECT_EQ(Viewer().renderedRows, 23u);
}

TEST_F(KeyLoopTest, EscWithTheMenuReturnsAndTheNextVisitIsTheSame) {
  Play({key::F9, key::Down, key::Down, key::Down, key::Right, key::Right});
  // F9 has switched to 50 rows, and leaving the viewer remembers that for the next visit.
  EXPECT_EQ(View().savedScreenRows, 50);
  // The opening menu runs in 25 rows.
  SetTextRows(25);
  // Setting both the real mode and the viewer's own row count back to 25 proves that the second
  // visit restores the 50 rows by itself.
  View().screenRows = 25;
  Play({});
  EXPECT_EQ(pc.Rows(), 50);
  EXPECT_EQ(View().topLine, 4);
  EXPECT_EQ(View().leftColumn, 3);
  EXPECT_EQ(pc.RowTrimmed(2),
            "\xAE"
            "e 4");
  EXPECT_EQ(pc.Attr(50, 1), kBar);
}

TEST_F(KeyLoopTest, EscWithoutTheMenuEndsTheProgram) {
  // Without a menu to return to, Esc ends the program, which the test observes as a thrown
  // ProgramEnd.
  docview::Flags().menuEnabled = 0;
  pc.Keys({key::Esc});
  EXPECT_THROW(EnterViewer(), ProgramEnd);
}

TEST_F(KeyLoopTest, F10EndsThePopupOnlyWithTheMenuEnabled) {
  docview::Flags().popupResident = 1;
  docview::Flags().menuEnabled = 0;
  pc.KeysEach({key::F10});
  pc.Keys({key::Esc});
  EXPECT_THROW(EnterViewer(), ProgramEnd);  // by Esc: F10 did nothing
  // Both keys can end in the same exception, so quitRequested tells them apart: Esc sets it to 1,
  // F10 leaves it at 0. That is why it is cleared before the second half.
  EXPECT_EQ(View().quitRequested, 1);

  docview::Flags().menuEnabled = 1;
  View().quitRequested = 0;
  pc.Keys({key::F10});
  EXPECT_THROW(EnterViewer(), ProgramEnd);
  EXPECT_EQ(View().quitRequested, 0);
}

// A search hit to show: the loop brings it into view and highlights it.
class SearchHitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DocSpec doc = NumberedDocument(1, 40);
    // The 119 dots put "needle" in columns 120 to 125, too far right for a screen that starts at
    // column 1, so showing it requires a sideways move.
    doc.pages[0][2] = std::string(119, '.') + "needle" + std::string(5, '.');
    ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
    SearchState& s = Search();
    s.foundColumn = 120;
    s.foundLine = 4;  // line 3, plus 1
    std::strcpy(s.searchText, "needle");
    s.searchHitPending = 1;
  }
  ViewerPc pc;
};

TEST_F(SearchHitTest, MovesRightByTensAndHighlightsTheHit) {
  View().halfScreenMode = 2;  // rows 14 to 25
  int highlightAttr = 0, plainAttr = 0;
  std::string shown, status;
  // The highlight lasts until the next key, so it is sampled at the first idle moment; once shown
  // is filled, later calls leave the sample alone.
  pc.onIdle = [&] {
    if (!shown.empty()) return;
    shown = pc.Text(17, 70, 6);
    highlightAttr = pc.Attr(17, 70);
    plainAttr = pc.Attr(17, 69);
    status = pc.RowTrimmed(25);
  };
  pc.KeysEach({'x'});
  pc.Keys({key::Esc});
  EnterViewer();
  // The column goes 1, 11, 21, 31, 41, 51. At 41 the last visible column is 120, which shows just
  // the n; at 51 the hit fits and starts in screen column 120 - 51 + 1 = 70.
  EXPECT_EQ(View().leftColumn, 51);
  EXPECT_EQ(shown, "needle");
  EXPECT_EQ(highlightAttr, kBar);
  EXPECT_EQ(plainAttr, kText);
  EXPECT_EQ(status, " " + DefaultMessages()[10]);
  // The next pass took the highlight away and put the key help back.
  EXPECT_EQ(Search().searchHitPending, 0);
  EXPECT_EQ(pc.Attr(17, 70), kText);
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
}

TEST_F(SearchHitTest, OnALightBackgroundTheHitIsBrightWhite) {
  int highlightAttr = 0;
  pc.onIdle = [&] {
    if (highlightAttr == 0) highlightAttr = pc.Attr(4, 70);
  };
  View().textAttr = 0x70;
  // The first Esc takes the highlight away and the second leaves the viewer.
  pc.Keys({key::Esc, key::Esc});
  EnterViewer();
  EXPECT_EQ(highlightAttr, 15);
}

class SearchHitQuitTest : public SearchHitTest, public ::testing::WithParamInterface<int16_t> {};

// A consumed script proves that both presses were needed; had the first one left the viewer, the
// second would still be waiting.
TEST_P(SearchHitQuitTest, TheFirstOnlyRemovesTheHighlight) {
  pc.KeysEach({GetParam()});
  pc.Keys({GetParam()});
  EnterViewer();
  EXPECT_TRUE(pc.ScriptDone()) << "the first key must not leave";
  EXPECT_EQ(Search().searchHitPending, 0);
  EXPECT_EQ(pc.Attr(4, 70), kText);
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
}

INSTANTIATE_TEST_SUITE_P(QuitKeys, SearchHitQuitTest, ::testing::Values(key::Esc, int16_t('q')),
                         [](const auto& info) { return info.param == key::Esc ? "Esc" : "q"; });

TEST_F(KeyLoopTest, AStartWithTheIndexIsTakenOnce) {
  docview::Flags().startWithIndex = 1;
  Play({});
  // The request is cleared once it has been taken, so a later visit does not open the index again.
  EXPECT_EQ(docview::Flags().startWithIndex, 0);
}

// The viewer's own rows and those navigation, output and the pop-up add at
// the start make one table: every key the viewer answers has exactly one row in them,
// so the order the tables are looked in changes nothing.
TEST(KeyTable, EveryKeyHasOneRowAcrossTheLayers) {
  std::map<KeyCode, int> rows;
  for (std::span<const KeyBinding> table :
       {ViewerKeyBindings(), NavigationKeyBindings(), OutputKeyBindings(), PopupKeyBindings()})
    for (const KeyBinding& b : table) ++rows[b.code];
  for (const auto& [code, n] : rows) EXPECT_EQ(n, 1) << "key " << code;
  // clang-format off
  const std::set<KeyCode> answered = {
      key::Up,     key::Down,   key::PgUp,      key::PgDn,     key::Home,      key::End,      key::Left,
      key::Right,  key::Tab,    key::ShiftTab,  key::CtrlLeft, key::CtrlRight, key::Plus,     key::Minus,
      key::AltP,   key::AltU,   key::F1,        key::F2,       key::F3,        key::ShiftF3,  key::F4,
      key::F5,     key::F6,     key::F7,        key::F9,       key::ShiftF9,   key::F10,      key::Esc,
      key::Backspace, key::Space, key::CtrlL,   'F', 'f', 'B', 'b', 'q', 'j', 'k', 'h', '/', '?', 'n', 'g', 'G'};
  // clang-format on
  std::set<KeyCode> bound;
  for (const auto& [code, n] : rows) bound.insert(code);
  // Comparing whole sets catches a key that lost its row as well as one bound without being
  // listed. The digits are not in the list because GetKey deals with them itself during scrolling.
  EXPECT_EQ(bound, answered);
}

TEST(FlashRow, InvertsTwiceEndsInTheBarColourAndDropsQueuedKeys) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 10))));
  LayoutWindow();
  // No drawing by EnterViewer has happened here, so the bars FlashRow is to invert are painted
  // first.
  PaintAttr(1, 1, 1, 80, kBar);
  PaintAttr(25, 1, 25, 80, kBar);
  pc.KeysAtOnce({'a', 'b', key::Down});
  FlashRow(25);
  EXPECT_EQ(pc.inversions, kStatusFlash);
  for (int col = 1; col <= 80; ++col) EXPECT_EQ(pc.Attr(25, col), kBar) << "column " << col;
  // A result of 0 means no key is waiting: the three queued before the flash are gone.
  EXPECT_EQ(ReadKey(), 0);
}

}  // namespace
}  // namespace docview

namespace docview {
namespace {

// The bottom text row at the end shows the blank line after the last one;
// the indicator still names the last page, with separators or without.
TEST(PageIndicatorAtTheEnd, NamesTheLastPage) {
  for (bool separators : {false, true}) {
    // A new machine for each pass keeps the state of the first document out of the second.
    ViewerPc pc;
    DocSpec doc = NumberedDocument(3, 40);
    doc.showPageIndicator = true;
    doc.separators = separators;
    ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
    pc.Keys({key::End, key::Esc});
    EnterViewer();
    EXPECT_EQ(pc.Text(1, 61, 18), "      Page  3 of 3") << "separators " << separators;
  }
}

}  // namespace
}  // namespace docview
