// Drawing one document line into a screen row: colour runs from inline
// codes, the horizontal offset and the scroll markers; and the text rows
// following topLine, by a one-row scroll where the view moved by one line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

using namespace std::string_literals;

constexpr char kLeftMarker = char(174);
constexpr char kRightMarker = char(175);

// Cells [first, last] of row 5 expected in one attribute, with their text.
struct Span {
  int first, last;
  int attr;
  std::string text;  // empty: not checked
};

struct RenderCase {
  const char* name;
  std::string line;
  int leftColumn;
  std::vector<Span> spans;
};

class RenderLineTest : public ::testing::TestWithParam<RenderCase> {};

TEST_P(RenderLineTest, PaintsRunsAndText) {
  const RenderCase& c = GetParam();
  TestPc pc;
  View().textAttr = kText;
  View().leftColumn = int16_t(c.leftColumn);
  PaintAttr(5, 1, 5, 80, 0x4F);  // whatever was there before
  RenderLine(c.line, 5);
  for (const Span& s : c.spans) {
    for (int col = s.first; col <= s.last; ++col) {
      EXPECT_EQ(pc.Attr(5, col), s.attr) << "column " << col;
    }
    if (!s.text.empty()) {
      EXPECT_EQ(pc.Text(5, s.first, int(s.text.size())), s.text);
    }
  }
  CursorState cursor = GetCursor();
  EXPECT_EQ(cursor.row, 4);
  EXPECT_EQ(cursor.column, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderLineTest,
    ::testing::Values(
        RenderCase{"PlainLineFillsTheRowInTextColour",
                   "Hello",
                   1,
                   {{1, 5, kText, "Hello"}, {6, 80, kText, std::string(75, ' ')}}},
        RenderCase{"BlankColourBytesReturnToTextColour",
                   "ab\0\x04\x02"
                   "cd\0  ef"s,
                   1,
                   {{1, 2, kText, "ab"}, {3, 4, 0x24, "cd"}, {5, 80, kText, "ef   "}}},
        RenderCase{"BlankForegroundKeepsTextForeground",
                   "a\0 \x03"
                   "b"s,
                   1,
                   {{1, 1, kText, "a"}, {2, 80, 0x3E, "b "}}},
        RenderCase{
            "CodeAtTheVeryEndTakesBlanks", "abc\0\x04"s, 1, {{1, 3, kText, "abc"}, {4, 80, 0x14, "    "}}},
        RenderCase{"CodeBeforeTheWindowColoursWhatFollows",
                   "abcd\0\x0C\x01"
                   "efghijklmnop"s,
                   11,
                   {{1, 1, 0x1C, "\xAE"}, {2, 80, 0x1C, "lmnop "}}},
        RenderCase{"RunsCutAtTheRightEdge",
                   std::string(78, 'x') + "\0\x02\x03"s + "yyyy",
                   1,
                   {{1, 78, kText, ""}, {79, 80, 0x32, "yy"}}},
        RenderCase{"LeftMarkerOnAnEmptyRow", "", 2, {{1, 1, kText, "\xAE "}, {2, 80, kText, ""}}},
        RenderCase{"MarkerTakesTheColourOfItsCell",
                   "\0\x05\x06"
                   "abcdef"s,
                   3,
                   {{1, 80, 0x65,
                     "\xAE"
                     "def "}}}),
    [](const auto& info) { return std::string(info.param.name); });

struct MarkerCase {
  int length;  // characters of the line (all 'x')
  int leftColumn;
  bool rightMarker;
};
void PrintTo(const MarkerCase& c, std::ostream* os) {
  *os << "a line of " << c.length << " from column " << c.leftColumn;
}

class RightMarkerTest : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(RightMarkerTest, ShowsWhenTheLineReachesWellPastTheEdge) {
  const MarkerCase& c = GetParam();
  TestPc pc;
  View().textAttr = kText;
  View().leftColumn = int16_t(c.leftColumn);
  RenderLine(std::string(size_t(c.length), 'x'), 3);
  const char last = c.length >= c.leftColumn + 79 ? 'x' : ' ';
  EXPECT_EQ(char(pc.Char(3, 80)), c.rightMarker ? kRightMarker : last);
  EXPECT_EQ(pc.Attr(3, 80), kText);
}

INSTANTIATE_TEST_SUITE_P(Lengths, RightMarkerTest,
                         ::testing::Values(MarkerCase{80, 1, false}, MarkerCase{82, 1, false},
                                           MarkerCase{83, 1, false}, MarkerCase{84, 1, true},
                                           MarkerCase{87, 5, false}, MarkerCase{88, 5, true},
                                           MarkerCase{135, 56, false}, MarkerCase{139, 56, true}),
                         [](const auto& info) {
                           return "Length" + std::to_string(info.param.length) + "From" +
                                  std::to_string(info.param.leftColumn);
                         });

TEST(RightMarker, CodesBeyondTheWindowCountTheirBytes) {
  TestPc pc;
  View().textAttr = kText;
  View().leftColumn = 1;
  // 82 characters of text, but the second code lies beyond the first run that
  // reaches column 80 and stays in the line: 85 characters counted.
  RenderLine(std::string(81, 'x') + "\0\x01\x02\0\x03\x04"s + "y", 3);
  EXPECT_EQ(char(pc.Char(3, 80)), kRightMarker);
  RenderLine(std::string(81, 'x') + "y", 4);
  EXPECT_EQ(char(pc.Char(4, 80)), 'x');
}

TEST(RenderLine, ColoursDoNotCarryToTheNextLine) {
  TestPc pc;
  View().textAttr = kText;
  View().leftColumn = 1;
  RenderLine(
      "a\0\x04\x02"
      "b"s,
      2);
  RenderLine("c", 3);
  EXPECT_EQ(pc.Attr(2, 80), 0x24);
  EXPECT_EQ(pc.Attr(3, 1), kText);
  EXPECT_EQ(pc.Attr(3, 80), kText);
}

TEST(RenderLine, LeftMarkerOnEveryTextRowOfTheWindow) {
  ViewerPc pc;
  // Five lines: rows 7 to 24 show no line at all.
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(1, 40, 5))));
  View().leftColumn = 3;
  pc.Keys({key::Esc});
  EnterViewer();
  for (int row = 2; row <= 24; ++row) {
    EXPECT_EQ(char(pc.Char(row, 1)), kLeftMarker) << "row " << row;
    EXPECT_EQ(pc.Attr(row, 1), kText) << "row " << row;
  }
  EXPECT_EQ(pc.RowTrimmed(2),
            "\xAE"
            "e 1");  // "ne 1" from column 3, its first cell the marker
  EXPECT_NE(char(pc.Char(1, 1)), kLeftMarker);
  EXPECT_NE(char(pc.Char(25, 1)), kLeftMarker);
}

// ---- RedrawText ----------------------------------------------------------

class RedrawTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(3, 40))));
    LayoutWindow();
    LoadPagePair(1);
    View().topLine = 5;
    RedrawText();
  }
  void ExpectRowsFrom(int32_t top) {
    for (int row = 2; row <= 24; ++row) {
      EXPECT_EQ(pc.RowTrimmed(row), LineText(top + row - 2)) << "row " << row;
    }
  }
  ViewerPc pc;
};

TEST_F(RedrawTextTest, OneLineDownScrollsAndDrawsTheBottomRow) {
  Viewer().renderedRows = 0;
  View().topLine = 6;
  RedrawText();
  EXPECT_EQ(Viewer().renderedRows, 1u);
  EXPECT_EQ(View().lastDrawnTop, 6);
  ExpectRowsFrom(6);
}

TEST_F(RedrawTextTest, OneLineUpScrollsAndDrawsTheTopRow) {
  Viewer().renderedRows = 0;
  View().topLine = 4;
  RedrawText();
  EXPECT_EQ(Viewer().renderedRows, 1u);
  ExpectRowsFrom(4);
}

TEST_F(RedrawTextTest, TwoLinesRedrawEveryRow) {
  Viewer().renderedRows = 0;
  View().topLine = 7;
  RedrawText();
  EXPECT_EQ(Viewer().renderedRows, 23u);
  ExpectRowsFrom(7);
}

TEST_F(RedrawTextTest, ForcedRedrawDrawsEveryRow) {
  Viewer().renderedRows = 0;
  View().lastDrawnTop = ForceRedraw;
  RedrawText();
  EXPECT_EQ(Viewer().renderedRows, 23u);
  ExpectRowsFrom(5);
}

TEST_F(RedrawTextTest, TheBarsStayWhenTheTextScrolls) {
  PrintAt(1, 1, "TITLE", kBar);
  PrintAt(25, 1, "STATUS", kBar);
  View().topLine = 6;
  RedrawText();
  EXPECT_EQ(pc.Text(1, 1, 5), "TITLE");
  EXPECT_EQ(pc.Text(25, 1, 6), "STATUS");
  View().topLine = 5;
  RedrawText();
  EXPECT_EQ(pc.Text(1, 1, 5), "TITLE");
  EXPECT_EQ(pc.Text(25, 1, 6), "STATUS");
}

// ---- every row of the window shows its document line -------------------------

// A screen mode of the table: rows of the text mode and half-screen mode.
struct RowMode {
  const char* name;
  int rows;
  int16_t half;  // 0 full, 1 upper, 2 lower
};

// Numbered pages of `lpp` lines, the last one half full, enough of them for
// the tallest window to reach well past two pages.
DocSpec ShortPages(int lpp, bool separators) {
  const int pages = std::max(4, 2 * 50 / lpp + 3);
  DocSpec doc = NumberedDocument(pages, lpp, std::max(1, lpp / 2));
  doc.separators = separators;
  return doc;
}

// What the row of document line n reads: its text, the separator (with the
// marker of a line wider than the window), or blank past the end.
std::string ExpectedRow(const DocSpec& doc, int32_t n) {
  const int stride = doc.linesPerPage + (doc.separators ? 1 : 0);
  const size_t page = size_t((n - 1) / stride);
  const int inPage = (n - 1) % stride + 1;
  if (page >= doc.pages.size()) return "";
  if (inPage > doc.linesPerPage) return std::string(79, '=') + kRightMarker;
  const std::vector<std::string>& lines = doc.pages[page];
  return size_t(inPage) <= lines.size() ? lines[size_t(inPage - 1)] : "";
}

class WindowRows : public ::testing::TestWithParam<std::tuple<RowMode, bool>> {};

// Down line by line to the end, then PgUp back to the start: at every wait
// for a key each text row shows its document line, for every page length.
TEST_P(WindowRows, NoRowWithALineIsBlank) {
  const auto [mode, separators] = GetParam();
  for (int lpp = 1; lpp <= (separators ? 81 : 82); ++lpp) {
    ViewerPc pc({.rows = mode.rows});
    const DocSpec doc = ShortPages(lpp, separators);
    ASSERT_TRUE(OpenViewer(WriteDocument(doc)));
    ViewState& v = View();
    v.halfScreenMode = mode.half;
    v.screenRows = int16_t(mode.rows);
    LayoutWindow();
    const int32_t last = v.topLineLimit - 1;
    for (int32_t i = 1; i < last; ++i) pc.Keys({key::Down});
    // The flash at the start drops keys: each PgUp waits for it to end.
    for (int32_t i = 0; i <= last / (v.windowRows - 3); ++i) pc.Key(key::PgUp);
    pc.Keys({key::Esc});
    int mismatches = 0;
    int32_t checkedTops = 0;
    pc.onIdle = [&] {
      if (v.lastDrawnTop != v.topLine || mismatches > 0) return;
      ++checkedTops;
      for (int i = 1; i <= v.windowRows - 2; ++i) {
        const int32_t n = v.topLine + i - 1;
        const std::string shown = pc.RowTrimmed(v.windowTopRow + i);
        if (shown == ExpectedRow(doc, n)) continue;
        ++mismatches;
        ADD_FAILURE() << lpp << " lines a page, top line " << v.topLine << ", text row " << i << ": line "
                      << n << " shows \"" << shown << "\" instead of \"" << ExpectedRow(doc, n) << "\"";
        return;
      }
    };
    EnterViewer();
    EXPECT_TRUE(pc.ScriptDone());
    EXPECT_GE(checkedTops, last);
    if (mismatches > 0) return;  // one page length's report is enough
  }
}

// The 24 (an 80x24 terminal), 25, 43 and 50-row modes, each full and in both halves.
const RowMode kRowModes[] = {
    {"Rows24", 24, 0},      {"Rows24Upper", 24, 1}, {"Rows24Lower", 24, 2}, {"Rows25", 25, 0},
    {"Rows25Upper", 25, 1}, {"Rows25Lower", 25, 2}, {"Rows43", 43, 0},      {"Rows43Upper", 43, 1},
    {"Rows43Lower", 43, 2}, {"Rows50", 50, 0},      {"Rows50Upper", 50, 1}, {"Rows50Lower", 50, 2},
};

INSTANTIATE_TEST_SUITE_P(AllModes, WindowRows,
                         ::testing::Combine(::testing::ValuesIn(kRowModes), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) ? "Separators" : "");
                         });

}  // namespace
}  // namespace docview
