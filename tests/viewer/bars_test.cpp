// The title bar with its page indicator, and the status line's key help.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "navigation/navigation.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Checks the top and bottom rows of the viewer window in two ways. The fixture tests open a
// document, lay out the window, call the drawing functions directly and compare the cells of the
// simulated screen. The loop tests queue keys and run EnterViewer, to see when the page indicator
// is written as the view moves. Many tests first fill cells with marker characters, so that both a
// missing write and a write outside the expected columns show up.
class BarsTest : public ::testing::Test {
 protected:
  // Lays out the window itself because these tests call the drawing functions without entering the
  // key loop. A test that changes the layout afterwards has to call LayoutWindow again.
  void Open(const DocSpec& doc) {
    ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
    LayoutWindow();
  }
  void ExpectBarAttr(int row, int first, int last) {
    for (int col = first; col <= last; ++col) EXPECT_EQ(pc.Attr(row, col), kBar) << "column " << col;
  }
  ViewerPc pc;
};

struct IndicatorCase {
  int page;
  // Follows from the right edge: 78 - length + 1. "     Page  9 of 12" has 18 characters, so it
  // starts at 61; page 10 has 19 and starts at 60.
  int column;  // first column of the indicator
  const char* text;
};
void PrintTo(const IndicatorCase& c, std::ostream* os) { *os << "page " << c.page; }

class PageIndicatorTest : public BarsTest, public ::testing::WithParamInterface<IndicatorCase> {};

TEST_P(PageIndicatorTest, EndsInColumn78) {
  const IndicatorCase& c = GetParam();
  Open(NumberedDocument(12, 10));
  // The # cells in 0x4F mark what the indicator must leave alone: the cell just before it and
  // columns 79 and 80.
  PrintAt(1, 1, std::string(80, '#'), 0x4F);
  WritePageIndicator(c.page);
  EXPECT_EQ(pc.Text(1, c.column, 78 - c.column + 1), c.text);
  ExpectBarAttr(1, c.column, 78);
  EXPECT_EQ(pc.Text(1, c.column - 1, 1), "#");
  EXPECT_EQ(pc.Attr(1, c.column - 1), 0x4F);
  EXPECT_EQ(pc.Text(1, 79, 2), "##");
  EXPECT_EQ(pc.Attr(1, 79), 0x4F);
}

INSTANTIATE_TEST_SUITE_P(Pages, PageIndicatorTest,
                         ::testing::Values(IndicatorCase{9, 61, "     Page  9 of 12"},
                                           IndicatorCase{10, 60, "     Page  10 of 12"},
                                           IndicatorCase{1, 61, "     Page  1 of 12"}),
                         [](const auto& info) { return "Page" + std::to_string(info.param.page); });

TEST_F(BarsTest, AnIndicatorTooLongForTheBarKeepsItsEnd) {
  DocSpec doc = NumberedDocument(12, 10);
  doc.messages = DefaultMessages();
  // 70 dashes and " Page  9 of 12" make 84 characters for 78 columns, so the first six dashes drop
  // out and 64 remain.
  doc.messages[62] = std::string(70, '-') + " Page && of";
  Open(doc);
  // Row 2 is filled to catch text that runs out of the title row.
  PrintAt(2, 1, std::string(80, '#'), 0x4F);
  WritePageIndicator(9);
  EXPECT_EQ(pc.Text(1, 1, 78), std::string(64, '-') + " Page  9 of 12");
  EXPECT_EQ(pc.RowText(2), std::string(80, '#'));
  EXPECT_EQ(pc.Attr(2, 1), 0x4F);
}

struct TitleCase {
  const char* title;
  bool indicator;
  // Without the indicator the title is centred at 40 - length / 2 in whole numbers: length 20
  // gives 30, 39 gives 21, 1 gives 40. With the indicator it moves left to column 2.
  int column;
};
void PrintTo(const TitleCase& c, std::ostream* os) {
  *os << '"' << c.title << '"' << (c.indicator ? " with the page indicator" : "");
}

class TitleBarTest : public BarsTest, public ::testing::WithParamInterface<TitleCase> {};

TEST_P(TitleBarTest, PlacesTheTitle) {
  const TitleCase& c = GetParam();
  DocSpec doc = NumberedDocument(1, 10);
  doc.title = c.title;
  doc.showPageIndicator = c.indicator;
  Open(doc);
  PrintAt(1, 1, std::string(80, '#'), 0x4F);
  DrawTitleBar();
  const std::string title = c.title;
  EXPECT_EQ(pc.Text(1, c.column, int(title.size())), title);
  // The whole row is compared, so every # must be gone. In the indicator case it also shows that
  // DrawTitleBar leaves the indicator itself to WritePageIndicator.
  EXPECT_EQ(pc.RowTrimmed(1), std::string(size_t(c.column - 1), ' ') + title);
  ExpectBarAttr(1, 1, 80);
}

INSTANTIATE_TEST_SUITE_P(Titles, TitleBarTest,
                         ::testing::Values(TitleCase{"Twenty characters!!!", false, 30},
                                           TitleCase{"Twenty characters!!!", true, 2},
                                           TitleCase{"A title of thirty-nine characters, full", false, 21},
                                           TitleCase{"X", false, 40}),
                         [](const auto& info) {
                           // Two titles have 20 characters, so the suffix is needed to keep the
                           // test names unique.
                           return "Title" + std::to_string(std::string_view(info.param.title).size()) +
                                  (info.param.indicator ? "_WithIndicator" : "");
                         });

TEST_F(BarsTest, TheTitleBarOfTheLowerHalfIsItsTopRow) {
  Open(NumberedDocument(12, 10));
  View().halfScreenMode = 2;
  // The new mode moves the window only when the layout is computed again: mode 2 on 25 rows puts
  // it in rows 14 to 25.
  LayoutWindow();
  DrawTitleBar();
  WritePageIndicator(3);
  StatusText("status");
  EXPECT_EQ(pc.Text(14, 2, 13), "Test Document");
  EXPECT_EQ(pc.Text(14, 61, 18), "     Page  3 of 12");
  EXPECT_EQ(pc.Text(25, 2, 6), "status");
  EXPECT_EQ(pc.RowTrimmed(1), "");
}

struct StatusCase {
  bool printEnabled, menuEnabled, popupResident, hitPending;
  // Counted from 1, so message 31 is element 30 of DefaultMessages.
  int message;
};
void PrintTo(const StatusCase& c, std::ostream* os) {
  *os << "print " << c.printEnabled << ", menu " << c.menuEnabled << ", resident " << c.popupResident
      << ", hit pending " << c.hitPending;
}

class StatusLineTest : public BarsTest, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusLineTest, ChoosesTheKeyHelp) {
  const StatusCase& c = GetParam();
  DocSpec doc = NumberedDocument(1, 10);
  // This flag travels in the document and must be set before it is written; the other three are
  // set in the running state after opening.
  doc.printEnabled = c.printEnabled;
  Open(doc);
  docview::Flags().menuEnabled = c.menuEnabled;
  docview::Flags().popupResident = c.popupResident;
  Search().searchHitPending = c.hitPending;
  // The cursor is switched on first, so that the check of bit 0x20 in its start line proves
  // ShowStatusLine hid it.
  ShowCursor();
  ShowStatusLine();
  const std::string text = DefaultMessages()[size_t(c.message - 1)];
  EXPECT_EQ(pc.Text(25, 1, 1), " ");
  EXPECT_EQ(pc.Text(25, 2, int(text.size())), text);
  EXPECT_EQ(pc.RowTrimmed(25), " " + text);
  ExpectBarAttr(25, 1, 80);
  EXPECT_NE(GetCursor().startLine & 0x20, 0) << "cursor hidden";
}

// A pending hit wins over the other flags and gives 11. Otherwise the menu help needs both the
// menu and the resident popup: either alone still gives 31, both give 30. With printing enabled
// the pair is 29 and 28.
INSTANTIATE_TEST_SUITE_P(
    Flags, StatusLineTest,
    ::testing::Values(StatusCase{false, false, false, false, 31}, StatusCase{false, true, false, false, 31},
                      StatusCase{false, false, true, false, 31}, StatusCase{false, true, true, false, 30},
                      StatusCase{true, false, false, false, 29}, StatusCase{true, true, true, false, 28},
                      StatusCase{true, true, true, true, 11}, StatusCase{false, false, false, true, 11}),
    [](const auto& info) {
      const StatusCase& c = info.param;
      std::string name;
      // std::pair deduces const char* for each literal, so the four pairs share one type and can
      // stand in one list.
      for (auto [on, flag] : {std::pair{c.printEnabled, "Print"}, std::pair{c.menuEnabled, "Menu"},
                              std::pair{c.popupResident, "Popup"}, std::pair{c.hitPending, "HitPending"}})
        if (on) name += (name.empty() ? "" : "_") + std::string(flag);
      // GoogleTest rejects an empty test name, which the case with no flag set would otherwise
      // produce.
      return name.empty() ? std::string("NoFlags") : name;
    });

TEST_F(BarsTest, StatusTextIsCutAtColumn80) {
  Open(NumberedDocument(1, 10));
  std::string text;
  for (int i = 0; i < 100; ++i) text.push_back(char('a' + i % 26));
  // Row 24 would change if filling the last cell of row 25 scrolled the screen.
  PrintAt(24, 1, "row 24", kText);
  StatusText(text);
  EXPECT_EQ(pc.Text(25, 2, 79), text.substr(0, 79));
  EXPECT_EQ(pc.Text(24, 1, 6), "row 24");
  // An empty text must still wipe the old one and leave the whole row in the bar colour.
  StatusText("");
  EXPECT_EQ(pc.RowTrimmed(25), "");
  ExpectBarAttr(25, 1, 80);
}

TEST(BarsInTheLoop, TheIndicatorFollowsThePageOfTheLastVisibleLine) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.Text(1, 62, 17), "     Page  1 of 3");
  // topLine 19 shows line 41, the first of page 2, in the bottom text row.
  View().topLine = 18;
  pc.KeysEach({key::Down});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.Text(1, 62, 17), "     Page  2 of 3");
}

// Moves within one page leave the indicator alone; the first move that
// changes the page of the last visible line writes it.
TEST(BarsInTheLoop, OnlyAPageChangeWritesTheIndicator) {
  struct Case {
    const char* name;
    std::vector<int16_t> keys;
    std::string indicator;
  } cases[] = {{"Down twice: lines 3 to 25, page 1", {key::Down, key::Down}, std::string(17, '#')},
               {"PgDn: lines 23 to 45, page 2", {key::PgDn}, "     Page  2 of 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerPc pc;
    ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
    bool scribbled = false;
    pc.onIdle = [&] {  // at the first key wait, after the first pass wrote it
      // Scribbles only once: doing it at a later wait would also overwrite the indicator that PgDn
      // is expected to write.
      if (!scribbled) PrintAt(1, 62, std::string(17, '#'), kBar);
      scribbled = true;
    };
    for (int16_t k : c.keys) pc.Key(k);
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_EQ(pc.Text(1, 62, 17), c.indicator);
  }
}

TEST(BarsInTheLoop, TheFirstPassAfterAFullRedrawWritesTheIndicator) {
  ViewerPc pc;
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
  // Opens the help box and closes it with a key. The page is still 1 afterwards, so a write on
  // page changes alone would not bring the indicator back after the redraw.
  pc.KeysEach({key::F1, 'x'});
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(pc.Text(1, 2, 13), "Test Document");
  EXPECT_EQ(pc.Text(1, 62, 17), "     Page  1 of 3");
  EXPECT_EQ(pc.RowTrimmed(5), LineText(4));
}

}  // namespace
}  // namespace docview
