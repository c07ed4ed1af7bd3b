// The list widget and the index pick list: placement, the keys, the letter
// search, what each move draws, and the screen put back afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// The three attributes differ so that one cell's attribute tells whether the list, its current
// entry or the untouched screen is showing there.
constexpr int kListAttr = 0x70, kSelectAttr = 0x0F, kScreenAttr = 0x07;

// Entry i is "Entry i" and points at line 10 * i.
std::vector<DocIndexEntry> NumberedEntries(int n) {
  std::vector<DocIndexEntry> entries;
  for (int i = 1; i <= n; ++i) entries.push_back({10 * i, "Entry " + std::to_string(i)});
  return entries;
}

// A document with the given index, opened, and a full 25-row window.
void OpenIndex(std::vector<DocIndexEntry> entries, int16_t width = 0) {
  // Returns void because ASSERT_TRUE leaves the function with a bare return. The default width of
  // 0 serves the key cases, which check only the line picked and no columns.
  DocSpec doc;
  doc.index = std::move(entries);
  doc.indexWidth = width;
  doc.indexAttr = kListAttr;
  doc.indexSelectAttr = kSelectAttr;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  // These tests call PickList directly without running the viewer, so the window the list is
  // centred in is set here by hand.
  ViewState& v = View();
  v.screenRows = 25;
  v.windowRows = 25;
  v.windowTopRow = 1;
  v.windowBottomRow = 25;
}

// Runs the pick list on `keys`; the line it leaves (starting at `line`).
int32_t Pick(TestPc& pc, const std::vector<int16_t>& keys, int32_t line = -5) {
  // The default of -5 matches no entry's target, so finding it afterwards shows that the list left
  // the line alone, as Esc must. The ScriptDone check catches a list that closes before it has
  // read the last key.
  for (int16_t k : keys) pc.Keys({k});
  PickList(line);
  EXPECT_TRUE(pc.ScriptDone());
  return line;
}

// The frame takes one row above and one below the entries, so bottom - top - 1 entries show: 15 -
// 11 - 1 = 3, and 23 - 3 - 1 = 19 for both longer lists.
struct GeometryCase {
  const char* name;
  int entries;
  int top, bottom;  // frame rows
};

class PickListGeometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(PickListGeometry, CentresTheFrameInTheWindow) {
  const GeometryCase& c = GetParam();
  TestPc pc;
  pc.idleLimit = 200;
  // The frame is the width plus four: two frame columns and two more inside, so 10 gives 14
  // columns, 33 to 46. Three entries need 5 rows, which leaves 10 free above and 10 below; 19
  // entries need 21, which leaves 2 and 2.
  OpenIndex(NumberedEntries(c.entries), 10);  // columns 33 (frame) .. 46 (frame)
  int32_t line = 0;
  // No key is scripted, so the list waits until the idle limit ends it with the exception. It is
  // then still on the screen for the checks below.
  EXPECT_THROW(PickList(line), ScriptExhausted);
  EXPECT_EQ(pc.Char(c.top, 33), 218);
  EXPECT_EQ(pc.Char(c.top, 46), 191);
  EXPECT_EQ(pc.Char(c.bottom, 33), 192);
  EXPECT_EQ(pc.Char(c.bottom, 46), 217);
  EXPECT_EQ(pc.Attr(c.top, 33), kListAttr);
  // Blanks directly outside both corners prove that the frame is no taller than expected.
  EXPECT_EQ(pc.Char(c.top - 1, 33), ' ');
  EXPECT_EQ(pc.Char(c.bottom + 1, 33), ' ');
  // The first entry is current; the rest in the list colour.
  EXPECT_EQ(pc.Text(c.top + 1, 34, 12), " Entry 1    ");
  // Columns 34 and 45 are the first and last inside the frame, so the select colour must cover the
  // padding as well as the text.
  EXPECT_EQ(pc.Attr(c.top + 1, 34), kSelectAttr);
  EXPECT_EQ(pc.Attr(c.top + 1, 45), kSelectAttr);
  EXPECT_EQ(pc.Text(c.top + 2, 34, 12), " Entry 2    ");
  EXPECT_EQ(pc.Attr(c.top + 2, 34), kListAttr);
  const int rows = c.bottom - c.top - 1;
  // The last visible row must hold the entry whose number equals the row count, for instance "
  // Entry 19" with 100 entries. The padding shrinks from 4 to 3 blanks for two digits to keep 12
  // characters.
  EXPECT_EQ(pc.Text(c.bottom - 1, 34, 12),
            " Entry " + std::to_string(rows) + std::string(rows < 10 ? 4 : 3, ' '));
}

INSTANTIATE_TEST_SUITE_P(Sizes, PickListGeometry,
                         testing::Values(GeometryCase{"ThreeEntriesThreeRows", 3, 11, 15},
                                         GeometryCase{"HundredEntriesNineteenRows", 100, 3, 23},
                                         GeometryCase{"NineteenEntriesFillTheList", 19, 3, 23}),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts for the letter search: leading blanks, mixed case, empty ones.
std::vector<DocIndexEntry> FruitEntries() {
  // Each target line equals the entry's position, so the line a case expects is also the number of
  // the entry found.
  return {{1, "apple"}, {2, "  banana"}, {3, "Cherry"}, {4, "blueberry"},
          {5, ""},      {6, "   "},      {7, "Bramble"}};
}

struct KeyCase {
  const char* name;
  std::vector<DocIndexEntry> entries;
  std::vector<int16_t> keys;
  int32_t line;  // left by the list; -5 = unchanged
};

class PickListKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(PickListKeys, ChoosesTheEntry) {
  const KeyCase& c = GetParam();
  TestPc pc;
  pc.idleLimit = 200;
  OpenIndex(c.entries);
  EXPECT_EQ(Pick(pc, c.keys), c.line);
}

// kThree fits in the list whole, while kHundred exceeds the 19 visible rows and makes paging and
// scrolling possible.
const std::vector<DocIndexEntry> kThree = NumberedEntries(3), kHundred = NumberedEntries(100),
                                 kOne = NumberedEntries(1), kFruit = FruitEntries();

INSTANTIATE_TEST_SUITE_P(
    Keys, PickListKeys,
    testing::Values(
        KeyCase{"EnterTakesTheFirst", kThree, {key::Enter}, 10},
        KeyCase{"EscKeepsTheLine", kThree, {key::Down, key::Esc}, -5},
        KeyCase{"DownTwice", kThree, {key::Down, key::Down, key::Enter}, 30},
        KeyCase{"DownStopsAtTheLast", kThree, {key::Down, key::Down, key::Down, key::Down, key::Enter}, 30},
        KeyCase{"UpStopsAtTheFirst", kThree, {key::Up, key::Enter}, 10},
        KeyCase{"EndThenUp", kHundred, {key::End, key::Up, key::Enter}, 990},
        KeyCase{"HomeAfterEnd", kHundred, {key::End, key::Home, key::Enter}, 10},
        KeyCase{"PgDnByTheRows", kHundred, {key::PgDn, key::Enter}, 200},
        KeyCase{"PgDnOnTheLastPageGoesToTheLast", kHundred, {key::End, key::Up, key::PgDn, key::Enter}, 1000},
        KeyCase{
            "PgUpAboveTheFirstGoesToTheFirst", kHundred, {key::Down, key::Down, key::PgUp, key::Enter}, 10},
        KeyCase{"PgUpByTheRows", kHundred, {key::End, key::PgUp, key::Enter}, 810},
        KeyCase{"OneEntryEnter", kOne, {key::Enter}, 10}, KeyCase{"OneEntryEsc", kOne, {key::Esc}, -5},
        KeyCase{"OtherKeysIgnored", kThree, {key::F1, key::Left, key::Tab, key::Enter}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// The search starts after the current entry and wraps, trying the current one last. From entry 1,
// 'b' finds 2, 4 and 7 in turn, and a fourth 'b' passes the end and returns to 2. With 'a',
// entries 2 to 7 fail and the search comes back to 1.
INSTANTIATE_TEST_SUITE_P(
    Letters, PickListKeys,
    testing::Values(KeyCase{"LowerCaseAfterLeadingBlanks", kFruit, {'b', key::Enter}, 2},
                    KeyCase{"AgainFindsTheFollowing", kFruit, {'b', 'b', key::Enter}, 4},
                    KeyCase{"UpperCaseFindsLowerCase", kFruit, {'B', 'B', 'B', key::Enter}, 7},
                    KeyCase{"WrapsToTheTop", kFruit, {'b', 'b', 'b', 'b', key::Enter}, 2},
                    KeyCase{"CurrentEntryComesLast", kFruit, {'a', key::Enter}, 1},
                    KeyCase{"NoMatchKeepsTheCurrent", kFruit, {key::Down, 'z', key::Enter}, 2},
                    KeyCase{"LowerCaseTextUpperCased", kFruit, {key::End, 'c', key::Enter}, 3},
                    KeyCase{"BlankTextsNeverMatch", kFruit, {' ', key::Enter}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A list over fixed entries that counts the rows it draws.
int drawnRows = 0;
void CountingDraw(int entry, int row, int column, int width, int attr) {
  ++drawnRows;
  std::string text = " " + std::to_string(entry);
  // Cuts or pads to exactly the width, so a redrawn row leaves nothing behind from a longer text.
  text.resize(size_t(width), ' ');
  PrintAt(row, column, text, attr);
}

// The count covers the case's own keys only; the test adds the fixed cost of the draws before
// them.
struct DrawCase {
  const char* name;
  std::vector<int16_t> keys;  // after the first draw
  int rows;                   // drawn by them
};

class ListDrawing : public testing::TestWithParam<DrawCase> {};

TEST_P(ListDrawing, DrawsOnlyWhatChanged) {
  const DrawCase& c = GetParam();
  TestPc pc;
  pc.idleLimit = 200;
  View().screenRows = 25;
  const ListSpec list{50, 5, 3, 10, 6, kListAttr, kSelectAttr, CountingDraw, nullptr};
  // The counter is a global shared by the cases, so it must start from zero in each.
  drawnRows = 0;
  pc.Keys({key::Down, key::Up});  // the first draw and one move back, then the case's keys
  for (int16_t k : c.keys) pc.Keys({k});
  pc.Keys({key::Esc});
  EXPECT_EQ(RunList(list), 0);
  // The first draw costs 5 rows plus 1 for the current entry, and the Down and Up after it redraw
  // 2 rows each, the one left and the one entered. That makes 10 before the case's own keys.
  EXPECT_EQ(drawnRows, 5 + 1 + 2 + 2 + c.rows);
}

// Starting on entry 1 of 5 visible rows, four Downs stay inside at 2 rows each, and the fifth
// scrolls, which costs all 5 plus the current: 8 + 6 = 14. Keys that do not move the current entry
// must draw nothing.
INSTANTIATE_TEST_SUITE_P(Moves, ListDrawing,
                         testing::Values(DrawCase{"NothingForNoMove", {key::Up, key::Home, 'x'}, 0},
                                         DrawCase{"TwoRowsInsideTheList", {key::Down}, 2},
                                         DrawCase{"AllRowsAndTheCurrentWhenScrolling",
                                                  {key::Down, key::Down, key::Down, key::Down, key::Down},
                                                  4 * 2 + 5 + 1},
                                         DrawCase{"OneRedrawForAPage", {key::PgDn}, 5 + 1},
                                         DrawCase{"EndAndHome", {key::End, key::Home}, 2 * (5 + 1)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PickListScreen, PutsBackWhatItCovered) {
  TestPc pc;
  pc.idleLimit = 200;
  OpenIndex(NumberedEntries(3), 10);
  // Rows 1 to 25 get the letters 'b' to 'z', no two alike, so a row put back in the wrong place
  // shows up. The attribute 0x1E is none of the list's own colours.
  for (int row = 1; row <= 25; ++row) PrintAt(row, 1, std::string(80, char('a' + row % 26)), 0x1E);
  EXPECT_EQ(Pick(pc, {key::Down, key::Enter}), 20);
  for (int row = 1; row <= 25; ++row) {
    EXPECT_EQ(pc.RowText(row), std::string(80, char('a' + row % 26))) << "row " << row;
    EXPECT_EQ(pc.Attr(row, 40), 0x1E) << "row " << row;
  }
}

TEST(PickListScreen, LongTextsAreCutAndShortOnesPadded) {
  TestPc pc;
  pc.idleLimit = 200;
  OpenIndex({{1, "A very long entry text"}, {2, "Short"}}, 8);  // frame 34 .. 45, rows from 35 over 10
  int32_t line = 0;
  // Down makes the short entry current, so the cut row is checked in the list colour and the
  // padded one in the select colour.
  pc.Keys({key::Down});
  EXPECT_THROW(PickList(line), ScriptExhausted);
  // The row is one blank and nine characters of text, and column 45 must still hold the frame.
  EXPECT_EQ(pc.Text(12, 35, 10), " A very lo");
  EXPECT_EQ(pc.Char(12, 45), 179);
  EXPECT_EQ(pc.Attr(12, 44), kListAttr);
  EXPECT_EQ(pc.Text(13, 35, 10), " Short    ");
  EXPECT_EQ(pc.Attr(13, 44), kSelectAttr);
  EXPECT_EQ(pc.Char(13, 45), 179);
}

TEST(PickListScreen, PaintsNothingBesideItsFrame) {
  TestPc pc;
  pc.idleLimit = 200;
  OpenIndex(NumberedEntries(3), 10);
  int32_t line = 0;
  EXPECT_THROW(PickList(line), ScriptExhausted);
  // Columns 32 and 47 touch the frame at 33 and 46, so a shadow or a row drawn too wide would
  // change their attribute.
  EXPECT_EQ(pc.Attr(12, 32), kScreenAttr);
  EXPECT_EQ(pc.Attr(12, 47), kScreenAttr);
}

}  // namespace
}  // namespace docview
