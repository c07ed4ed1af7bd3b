// The help screen, the text colour keys, and automatic scrolling inside the
// key reader (speeds, stopping keys, the document ends, midnight).
#include <gtest/gtest.h>

#include "support/param_names.h"
#include "viewer/viewer_fixture.h"
#include "viewer/viewer_private.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

using namespace std::string_literals;

// The expected tops follow from centring a box of 19 rows, rounded down: (rows - 19) / 2 + 1 gives
// 4 for 25 rows, 13 for 43 and 16 for 50.
struct HelpCase {
  AdapterKind adapter;
  int rows;
  int top;  // first row of the box; it ends 18 rows lower
};
// GoogleTest finds this overload through the namespace of HelpCase and uses it to describe a
// failing case in words instead of raw bytes.
void PrintTo(const HelpCase& c, std::ostream* os) {
  *os << AdapterName(c.adapter) << ", " << c.rows << " rows";
}

class HelpBoxTest : public ::testing::TestWithParam<HelpCase> {};

TEST_P(HelpBoxTest, CoversTheMiddleOfTheWholeScreen) {
  const HelpCase& c = GetParam();
  ViewerPc pc({.adapter = c.adapter, .rows = c.rows});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  View().halfScreenMode = 2;  // the box ignores the window
  // HelpScreen is called directly below, without EnterViewer, so the test lays out the window
  // itself.
  LayoutWindow();
  std::string pressLine;
  int cursorRow = 0, cursorColumn = 0;
  bool cursorShown = false;
  // HelpScreen returns only after its key, so the cursor has to be sampled while it waits.
  // Positions from GetCursor count from 0; adding 1 makes them screen positions and also makes
  // cursorRow nonzero, so the first sample is the one kept.
  pc.onIdle = [&] {
    if (cursorRow != 0) return;
    const CursorState cursor = GetCursor();
    cursorRow = cursor.row + 1;
    cursorColumn = cursor.column + 1;
    // Bit 5 of the cursor start line switches a text-mode cursor off, so a clear bit means it can
    // be seen.
    cursorShown = (cursor.startLine & 0x20) == 0;
  };
  pc.Keys({'x'});
  HelpScreen();
  const int top = c.top, bottom = c.top + 18;
  // These are line-drawing characters of code page 437: 218, 191, 192 and 217 are the corners, 196
  // and 179 the horizontal and vertical edges. The box spans columns 3 to 78.
  EXPECT_EQ(pc.Char(top, 3), 218);
  EXPECT_EQ(pc.Char(top, 4), 196);
  EXPECT_EQ(pc.Char(top, 78), 191);
  EXPECT_EQ(pc.Char(top + 1, 3), 179);
  EXPECT_EQ(pc.Char(bottom, 3), 192);
  EXPECT_EQ(pc.Char(bottom, 78), 217);
  EXPECT_NE(pc.Char(top - 1, 3), 218);
  // Messages count from 1 but the vector from 0, hence n - 1. The fifteen texts fill rows top + 1
  // to top + 15: with top 4, message 43 is on row 5 and message 57 on row 19.
  for (int n = 43; n <= 57; ++n) {
    const std::string& text = DefaultMessages()[size_t(n - 1)];
    EXPECT_EQ(pc.Text(top + 1 + n - 43, 5, int(text.size())), text) << "message " << n;
  }
  // Columns 4 to 77 are the inside of the box; the row between the last message and the prompt
  // must be blank there.
  EXPECT_EQ(pc.Text(top + 16, 4, 74), std::string(74, ' '));
  EXPECT_EQ(pc.Text(top + 17, 27, 27), "Press a key to continue....");
  EXPECT_EQ(pc.Char(top + 17, 26), ' ');
  for (int col = 3; col <= 78; ++col) EXPECT_EQ(pc.Attr(top + 9, col), kBar) << "column " << col;
  EXPECT_EQ(cursorRow, top + 17);
  EXPECT_EQ(cursorColumn, 56);
  EXPECT_TRUE(cursorShown);
  EXPECT_TRUE(pc.ScriptDone());
}

// The generated names combine adapter and row count because two cases share the VGA adapter, and
// names within a suite must be unique.
INSTANTIATE_TEST_SUITE_P(Rows, HelpBoxTest,
                         ::testing::Values(HelpCase{AdapterKind::VgaColour, 25, 4},
                                           HelpCase{AdapterKind::EgaColour, 43, 13},
                                           HelpCase{AdapterKind::VgaColour, 50, 16}),
                         [](const auto& info) {
                           return AdapterName(info.param.adapter) + "_" + std::to_string(info.param.rows) +
                                  "Rows";
                         });

TEST(Help, ClosingItShowsTheSameView) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), 30));
  View().leftColumn = 2;
  // If Down were also obeyed as a move, the top line would end at 31 instead of 30.
  pc.KeysEach({key::F1, key::Down});  // the key that closes the help does nothing else
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 30);
  EXPECT_EQ(pc.RowTrimmed(2),
            "\xAE"
            "ne 30");
  EXPECT_EQ(pc.RowTrimmed(12),
            "\xAE"
            "ne 40");
  EXPECT_EQ(pc.Text(25, 2, 7), "F1-Help");
  // With the help closed, the cursor must be hidden again.
  EXPECT_NE(GetCursor().startLine & 0x20, 0);
}

// ---- colours ---------------------------------------------------------------

TEST(Colours, ForegroundCyclesSixteenBackgroundEight) {
  TestPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40))));
  // The colour functions are called directly, so the window and the first page pair have to be set
  // up here rather than by EnterViewer.
  LayoutWindow();
  LoadPagePair(1);
  ViewState& v = View();
  // The high hex digit is the background, the low one the foreground. F counts in the low digit
  // without a carry: 1E, 1F, 10; fourteen more presses close the circle of sixteen at 1E.
  v.textAttr = 0x1E;
  NextForeground();
  EXPECT_EQ(v.textAttr, 0x1F);
  NextForeground();
  EXPECT_EQ(v.textAttr, 0x10);
  for (int i = 0; i < 14; ++i) NextForeground();
  EXPECT_EQ(v.textAttr, 0x1E);
  NextBackground();
  EXPECT_EQ(v.textAttr, 0x2E);
  // Seven more steps after 2 run through 3 to 7, then 0 and 1, so eight presses of B return to the
  // start.
  for (int i = 0; i < 7; ++i) NextBackground();
  EXPECT_EQ(v.textAttr, 0x1E);
  // A background above 7 goes to 0, not to its successor modulo 8: 9 becomes 0, where wrapping 10
  // would have given 2.
  v.textAttr = 0x9E;  // a bright background from the document
  NextBackground();
  EXPECT_EQ(v.textAttr, 0x0E);
}

// A monochrome adapter shows nothing for 00h, 08h, 80h and 88h: F and B
// pass over them there, and only there.
struct MonoColourCase {
  const char* name;
  AdapterKind adapter;
  uint8_t start;
  bool foreground;  // F, else B
  uint8_t next;
};

class MonoColours : public ::testing::TestWithParam<MonoColourCase> {};

// Besides the stored attribute, the test reads the cell at row 2, column 1, which shows that the
// key function repainted the text at once.
TEST_P(MonoColours, ColourKeysSkipWhatTheAdapterHides) {
  const MonoColourCase& c = GetParam();
  TestPc pc({.adapter = c.adapter});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40))));
  LayoutWindow();
  LoadPagePair(1);
  ViewState& v = View();
  v.textAttr = c.start;
  if (c.foreground) {
    NextForeground();
  } else {
    NextBackground();
  }
  EXPECT_EQ(v.textAttr, c.next);
  EXPECT_EQ(pc.Attr(2, 1), c.next);
}

// A hidden result costs one extra step: 0F goes over 00 to 01, and 07 over 08 to 09. From 88 the
// bright background first drops to 0, giving the hidden 08, and then moves on to 18. 7F to 70 is
// visible and stays, as does 00 on the colour adapter.
INSTANTIATE_TEST_SUITE_P(
    Adapters, MonoColours,
    ::testing::Values(MonoColourCase{"MonoFPassesBlack", AdapterKind::Mda, 0x0F, true, 0x01},
                      MonoColourCase{"MonoFPassesDarkGrey", AdapterKind::Mda, 0x07, true, 0x09},
                      MonoColourCase{"MonoFPassesBlinkingBlack", AdapterKind::Mda, 0x8F, true, 0x81},
                      MonoColourCase{"MonoFOnReverseTakesBlack", AdapterKind::Mda, 0x7F, true, 0x70},
                      MonoColourCase{"MonoBPassesBlackOnBlack", AdapterKind::Mda, 0x70, false, 0x10},
                      MonoColourCase{"MonoBFromABrightBackground", AdapterKind::Hercules, 0x88, false, 0x18},
                      MonoColourCase{"MonoBKeepsVisibleText", AdapterKind::Mda, 0x77, false, 0x07},
                      MonoColourCase{"ColourFTakesBlack", AdapterKind::VgaColour, 0x0F, true, 0x00},
                      MonoColourCase{"ColourBTakesBlack", AdapterKind::VgaColour, 0x70, false, 0x00}),
    [](const auto& info) { return std::string(info.param.name); });

// In monochrome mode no number of F and B presses hides the text.
TEST(Colours, MonochromeTextNeverDisappears) {
  TestPc pc({.adapter = AdapterKind::Mda});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40))));
  LayoutWindow();
  LoadPagePair(1);
  ViewState& v = View();
  // One B followed by two F, repeated, varies both digits together instead of walking along one of
  // them.
  for (int i = 0; i < 200; ++i) {
    if (i % 3 == 0) {
      NextBackground();
    } else {
      NextForeground();
    }
    // The four hidden values 00, 08, 80 and 88 are exactly those with no bit of 77h set, so one
    // mask tests for all of them.
    EXPECT_NE(v.textAttr & 0x77, 0) << "after press " << i + 1;
  }
}

TEST(Colours, OnlyTextInTheTextColourChanges) {
  ViewerPc pc;
  DocSpec doc = NumberedDocument(1, 40);
  // The s suffix keeps the text after the embedded zero bytes. The literal is split because \x02
  // followed by "cd" would be read as one long hex escape.
  doc.pages[0][0] =
      "ab\0\x04\x02"
      "cd\0  ef"s;
  ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
  pc.KeysEach({'f', 'B'});
  pc.Keys({key::Esc});
  EnterViewer();
  // One f and one B lead from 1E over 1F to 2F. The run "cd", coloured by the document, stays 24,
  // while "ef" after it and the blanks up to column 80 follow the text colour.
  EXPECT_EQ(View().textAttr, 0x2F);
  EXPECT_EQ(pc.Attr(2, 1), 0x2F);
  EXPECT_EQ(pc.Attr(2, 3), 0x24);
  EXPECT_EQ(pc.Attr(2, 5), 0x2F);
  EXPECT_EQ(pc.Attr(2, 80), 0x2F);
  EXPECT_EQ(pc.Attr(24, 1), 0x2F);
  EXPECT_EQ(pc.Attr(1, 1), kBar);
  EXPECT_EQ(pc.Attr(25, 1), kBar);
}

// ---- GetKey ----------------------------------------------------------------

// The BIOS tick count, read without the waiting a program's read implies.
uint32_t BiosTicks() { return ReadDword(kBiosSeg, kBdaTicks); }

class GetKeyTest : public ::testing::Test {
 protected:
  // Puts the viewer in the middle of scrolling, with the next step due aheadTicks from now. Delay
  // 9 means steps ten ticks apart; a positive aheadTicks leaves time for a scripted key to arrive
  // before the first step.
  void Scroll(int dir, int32_t aheadTicks) {
    View().autoScrollDir = int16_t(dir);
    View().autoScrollDelay = 9;
    View().nextScrollTick = int32_t(ReadTicks()) + aheadTicks;
  }
  ViewerPc pc;
};

TEST_F(GetKeyTest, WithoutScrollingKeysComeAsTheyAre) {
  pc.Keys({'5', key::Space, key::Down});
  EXPECT_EQ(GetKey(), '5');
  EXPECT_EQ(View().autoScrollDelay, 0);  // never set: digits do nothing here
  EXPECT_EQ(GetKey(), key::Space);
  EXPECT_EQ(GetKey(), key::Down);
}

// The digit is used up inside GetKey, which goes on waiting and returns the next step as Down.
TEST_F(GetKeyTest, ADigitSetsTheSpeedAndScrollingGoesOn) {
  Scroll(1, 5);
  pc.Keys({'5'});
  EXPECT_EQ(GetKey(), key::Down);
  EXPECT_EQ(View().autoScrollDelay, 20);
  EXPECT_EQ(View().autoScrollDir, 1);
  const uint32_t first = BiosTicks();
  EXPECT_EQ(GetKey(), key::Down);
  EXPECT_EQ(BiosTicks() - first, 21u);  // steps come delay + 1 ticks apart
}

// Space gives 0 rather than its own code, so the caller gets no key to act on.
TEST_F(GetKeyTest, SpaceOnlyStopsTheScrolling) {
  Scroll(1, 5);
  pc.Keys({key::Space});
  EXPECT_EQ(GetKey(), 0);
  EXPECT_EQ(View().autoScrollDir, 0);
}

TEST_F(GetKeyTest, AnotherKeyStopsTheScrollingAndActs) {
  Scroll(-1, 5);
  pc.Keys({key::F1});
  EXPECT_EQ(GetKey(), key::F1);
  EXPECT_EQ(View().autoScrollDir, 0);
}

TEST_F(GetKeyTest, StepsComeAtTheDelay) {
  Scroll(-1, 0);
  const uint32_t start = BiosTicks();
  EXPECT_EQ(GetKey(), key::Up);
  EXPECT_EQ(BiosTicks() - start, 1u);
  // The next step is due delay ticks after this one, at start + 10, and is taken once the clock
  // has passed that value, at start + 11.
  EXPECT_EQ(View().nextScrollTick, int32_t(start + 1 + 9));
  EXPECT_EQ(GetKey(), key::Up);
  EXPECT_EQ(BiosTicks() - start, 11u);
}

TEST_F(GetKeyTest, WithoutScrollingTheWaitHasNoTimeout) {
  pc.WaitTicksThen(4);
  pc.Keys({'x'});
  EXPECT_EQ(GetKey(), 'x');
  EXPECT_GT(pc.waits, 0);
  // Equal counts alone would also hold for no waits at all, so the line before makes sure there
  // was one.
  EXPECT_EQ(pc.untimedWaits, pc.waits);
}

TEST_F(GetKeyTest, WhileScrollingTheWaitsStayTimedAndStepsCome) {
  Scroll(1, 0);
  const uint32_t start = BiosTicks();
  for (int i = 0; i < 3; ++i) EXPECT_EQ(GetKey(), key::Down);
  // The first step takes 1 tick and the two after it 10 each.
  EXPECT_EQ(BiosTicks() - start, 21u);
  EXPECT_EQ(pc.untimedWaits, 0);
}

// A step time far behind the clock counts as due, so the first step comes with the next tick.
TEST_F(GetKeyTest, AStaleStepTimeDoesNotDelayTheFirstStep) {
  pc.AdvanceTicks(0x100000);  // the afternoon; nextScrollTick is still 0
  ReadTicks();
  View().autoScrollDir = 1;
  const uint32_t start = BiosTicks();
  EXPECT_EQ(GetKey(), key::Down);
  EXPECT_EQ(BiosTicks() - start, 1u);
}

// The tick count starts again from 0 at midnight.
TEST(AutoScrollAtMidnight, StepsGoOnAcrossTheWrap) {
  ViewerPc pc({.startTicks = kTicksPerDay - 25});
  View().autoScrollDir = 1;
  View().autoScrollDelay = 9;
  View().nextScrollTick = int32_t(ReadTicks());
  std::vector<uint32_t> steps;
  for (int i = 0; i < 6; ++i) {
    ASSERT_EQ(GetKey(), key::Down);
    steps.push_back(BiosTicks());
  }
  const uint32_t start = kTicksPerDay - 25;
  // After the step at 4 ticks before midnight the next due time is 5 past the day's end, a value
  // the clock never reaches; the step must still come at 6.
  EXPECT_EQ(steps, (std::vector<uint32_t>{start + 1, start + 11, start + 21, 6, 16, 26}));
}

// ---- automatic scrolling in the loop -----------------------------------------

TEST(AutoScroll, BackwardStopsOnLineOneWithTheTitleFlash) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), 6));
  pc.Keys({key::Minus});
  pc.WaitTicksThen(200);
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 1);
  EXPECT_EQ(View().autoScrollDir, 0);
  EXPECT_EQ(pc.inversions, (std::vector<int>{1, 1}));
  // Five steps, each a one-row scroll.
  EXPECT_EQ(Viewer().renderedRows, 23u + 5u);
}

TEST(AutoScroll, ForwardStopsAtTheEndWithTheStatusFlash) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), 95));
  // The key 1 sets the delay to 0, so the four steps from 95 to 99 come tick by tick, and the next
  // attempt flashes the status line.
  pc.Keys({key::Plus, '1'});
  pc.WaitTicksThen(200);
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 99);
  EXPECT_EQ(View().autoScrollDelay, 0);
  EXPECT_EQ(pc.inversions, (std::vector<int>{25, 25}));
}

TEST(AutoScroll, F1StopsItAndTheViewStays) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), 10));
  pc.Keys({key::Plus});
  pc.WaitTicksThen(25);
  // The x closes the help; the 100 ticks after it would show any scrolling that had survived F1.
  pc.Keys({key::F1, 'x'});
  pc.WaitTicksThen(100);
  pc.Keys({key::Esc});
  EnterViewer();
  // Steps at the first ticks 1, 11 and 21 after +; none after F1.
  EXPECT_EQ(View().topLine, 13);
  EXPECT_EQ(View().autoScrollDir, 0);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(13));
}

TEST(AutoScroll, DownStopsItAndMovesOneMoreLine) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40)), 10));
  pc.Keys({key::Plus});
  pc.WaitTicksThen(25);
  pc.Keys({key::Down});
  pc.WaitTicksThen(100);
  pc.Keys({key::Esc});
  EnterViewer();
  // Three scroll steps lead from 10 to 13, and the Down that stops the scrolling still moves one
  // line.
  EXPECT_EQ(View().topLine, 14);
  EXPECT_EQ(View().autoScrollDir, 0);
}

TEST(AutoScroll, GoesOnAcrossMidnight) {
  ViewerPc pc({.startTicks = kTicksPerDay - 30});
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  pc.Keys({key::Plus});
  // Steps fall at ticks 1, 11 and so on to 91. Midnight comes after 30 ticks, so three steps lie
  // before it and seven after.
  pc.WaitTicksThen(95);
  pc.Keys({key::Esc});
  EnterViewer();
  // Ten steps, every ten ticks from the first tick after +.
  EXPECT_EQ(View().topLine, 1 + 10);
}

}  // namespace
}  // namespace docview
