// The opening menu: items for each combination of the document's flags, the
// keys that choose them, the banner pattern, the title and the row count.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "startup/run_state.h"
#include "support/doc_fixture.h"
#include "support/param_names.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr int kBar = 0x70;     // the fixture's barAttr
constexpr int kBanner = 0x17;  // the fixture's menuBannerAttr

// The two ways a run can finish: a returned exit code, or a program still waiting when the script
// ran out. In the second case exitCode stays -1, so a test must look at waiting first.
struct Outcome {
  int exitCode = -1;
  bool waiting = false;
};

// Runs the whole program on a freshly written document. ScriptExhausted coming out of ProgramMain
// is no failure here: it is how a run ends that still wants input, and it leaves the screen in pc
// as it stood at that wait. The argument list holds just the program's name, so the document has
// to be set through FindProgramPath beforehand.
Outcome RunProgram(TestPc& pc, const DocSpec& doc) {
  pc.idleLimit = 200;
  FindProgramPath(WriteDocument(doc));
  const char* argv[] = {"DOC"};
  try {
    return {ProgramMain(1, argv), false};
  } catch (const ScriptExhausted&) {
    return {-1, true};
  }
}

DocSpec MenuDocument(bool print, bool popup) {
  DocSpec doc;
  doc.pages = {{"line one", "line two"}};
  doc.offerMenu = true;
  doc.printEnabled = print;
  doc.popupEnabled = popup;
  return doc;
}

// Shows the menu on its own, as the run set-up leaves things before it.
void ShowMenuAlone(TestPc& pc, const DocSpec& doc, bool resident) {
  pc.idleLimit = 200;
  // A fatal assertion returns from the enclosing function, which must be void; that is why this
  // helper reports through gtest and gives no result.
  ASSERT_TRUE(OpenTestDocument(WriteDocument(doc)));
  InitScreenState();
  InitViewColours();
  docview::Flags().popupResident = resident;
  // No keys are queued by this helper, so the menu can end only by running out of script; the
  // caller then examines the screen it left.
  EXPECT_THROW(ShowMenu(), ScriptExhausted);
}

struct ItemsCase {
  const char* name;
  bool print, popup, resident;
  std::vector<std::string> items;
  // The longest item sets the column for the whole list, with the division rounding down. "2) -
  // Install as Popup (TSR)" has 27 characters: 39 - 13 = 26. "2) - Print Document" has 19: 39 - 9
  // = 30, the same as for 18.
  int column;  // 39 - longest \ 2
};

class MenuItems : public testing::TestWithParam<ItemsCase> {};

TEST_P(MenuItems, AreNumberedInOrder) {
  const ItemsCase& c = GetParam();
  TestPc pc;
  ShowMenuAlone(pc, MenuDocument(c.print, c.popup), c.resident);
  for (size_t i = 0; i < c.items.size(); ++i) {
    int row = 10 + 2 * int(i);
    EXPECT_EQ(pc.Text(row, c.column, int(c.items[i].size())), c.items[i]) << pc.Dump();
    // A blank just before the text shows that the item begins exactly in this column.
    EXPECT_EQ(pc.Char(row, c.column - 1), ' ');
    EXPECT_EQ(pc.Attr(row, c.column), kBar);
  }
  // Rows the items leave free must be blank between the side frames, columns 15 to 66. Two items
  // leave rows 14 and 16 to check; four items start this loop at 18, so it does not run.
  for (int row = 10 + 2 * int(c.items.size()); row <= 16; row += 2)
    EXPECT_EQ(pc.Text(row, 15, 52), std::string(52, ' '));
}

INSTANTIATE_TEST_SUITE_P(
    Flags, MenuItems,
    testing::Values(
        ItemsCase{"Neither", false, false, false, {"1) - View Document", "2) - Exit Document"}, 30},
        ItemsCase{"Print",
                  true,
                  false,
                  false,
                  {"1) - View Document", "2) - Print Document", "3) - Exit Document"},
                  30},
        ItemsCase{"Popup",
                  false,
                  true,
                  false,
                  {"1) - View Document", "2) - Install as Popup (TSR)", "3) - Exit Document"},
                  26},
        ItemsCase{"Both",
                  true,
                  true,
                  false,
                  {"1) - View Document", "2) - Print Document", "3) - Install as Popup (TSR)",
                   "4) - Exit Document"},
                  26},
        ItemsCase{
            "BothResident",
            true,
            true,
            true,
            {"1) - View Document", "2) - Print Document", "3) - Remove Popup (TSR)", "4) - Exit Document"},
            28}),
    [](const testing::TestParamInfo<ItemsCase>& i) { return std::string(i.param.name); });

struct KeyCase {
  const char* name;
  bool print, popup;
  std::vector<int16_t> keys;
  int bells;
  bool exits;  // false: still waiting in the menu
};

class MenuKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(MenuKeys, ChooseExitBeepOrNothing) {
  const KeyCase& c = GetParam();
  TestPc pc;
  for (int16_t k : c.keys) pc.Keys({k});
  Outcome out = RunProgram(pc, MenuDocument(c.print, c.popup));
  EXPECT_EQ(pc.bells, c.bells);
  EXPECT_EQ(!out.waiting, c.exits) << pc.Dump();
  if (c.exits) {
    EXPECT_EQ(out.exitCode, 0);
    // Exit code 0 alone would not tell how the run ended; this flag ties it to the exit chosen in
    // the menu.
    EXPECT_EQ(docview::Run().exitChosen, 1);
  } else {
    EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:");
  }
}

// Exit is the last item, so its number moves with the flags: 2 with neither, 3 with one of them, 4
// with both. A number past it beeps, as does its function key: '4' and F4 give two bells when
// there are three items.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeys,
    testing::Values(KeyCase{"PopupThree", false, true, {'3'}, 0, true},
                    KeyCase{"PopupF3", false, true, {key::F3}, 0, true},
                    KeyCase{"PopupEsc", false, true, {key::Esc}, 0, true},
                    KeyCase{"PopupFourAndF4Beep", false, true, {'4', key::F4}, 2, false},
                    KeyCase{"PopupInstallChooserEscBackInTheMenu", false, true, {'2', key::Esc}, 0, false},
                    KeyCase{"NeitherTwo", false, false, {'2'}, 0, true},
                    KeyCase{"NeitherF2", false, false, {key::F2}, 0, true},
                    KeyCase{"NeitherEsc", false, false, {key::Esc}, 0, true},
                    // q leaves as it leaves the viewer (Q is not a key here).
                    KeyCase{"PopupQ", false, true, {'q'}, 0, true},
                    KeyCase{"BothQ", true, true, {'q'}, 0, true},
                    KeyCase{"CapitalQBeeps", true, false, {'Q'}, 1, false},
                    KeyCase{
                        "NeitherOthersBeep", false, false, {'3', '0', 'x', key::F3, key::Enter}, 5, false},
                    KeyCase{"PrintDialogThenEscBackInTheMenu", true, false, {'2', key::Esc}, 0, false},
                    KeyCase{"BeepThenExit", true, true, {'5', '4'}, 1, true}),
    [](const testing::TestParamInfo<KeyCase>& i) { return std::string(i.param.name); });

TEST(MenuScreen, BoxTitleAndPrompt) {
  TestPc pc;
  DocSpec doc = MenuDocument(true, false);
  doc.title = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abc";  // 39 characters
  ShowMenuAlone(pc, doc, false);
  EXPECT_EQ(pc.Text(7, 21, 39), doc.title);
  EXPECT_EQ(pc.Char(7, 20), ' ');
  EXPECT_EQ(pc.Char(7, 60), ' ');
  EXPECT_EQ(pc.Attr(7, 21), kBar);
  // Outer frame, with the title band and prompt band frames meeting it.
  struct Cell {
    int row, column;
    uint8_t ch;
  } cells[] = {{6, 14, 218},  {6, 67, 191},  {20, 14, 192}, {20, 67, 217}, {6, 40, 196},
               {8, 14, 179},  {8, 15, 196},  {8, 66, 196},  {8, 67, 179},  {18, 14, 179},
               {18, 40, 196}, {13, 14, 179}, {13, 67, 179}, {13, 40, ' '}};
  for (const Cell& c : cells) {
    EXPECT_EQ(pc.Char(c.row, c.column), c.ch) << c.row << "," << c.column;
    EXPECT_EQ(pc.Attr(c.row, c.column), kBar) << c.row << "," << c.column;
  }
  EXPECT_EQ(pc.Attr(5, 14), kBanner);
  EXPECT_EQ(pc.Attr(21, 67), kBanner);
  EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:");
  CursorState cursor = GetCursor();
  // Cursor positions count from 0, screen cells from 1. The prompt fills columns 32 to 47, and the
  // cursor stands one blank further on, in column 49.
  EXPECT_EQ(cursor.row, 19 - 1);
  EXPECT_EQ(cursor.column, 49 - 1);
}

TEST(MenuBanner, EmptyBannerIsPlain) {
  TestPc pc;
  ShowMenuAlone(pc, MenuDocument(false, false), false);
  // Only rows outside the box, which takes rows 6 to 20, can be compared over their full width.
  for (int row : {1, 2, 3, 5, 21, 25}) {
    EXPECT_EQ(pc.RowText(row), std::string(80, ' ')) << row;
    for (int column : {1, 40, 80}) EXPECT_EQ(pc.Attr(row, column), kBanner);
  }
}

// A one-character banner: the piece "    \x04 X \x04    " (13 characters)
// repeated 8 times; rows 1, 5, 9 ... start at its character 19, rows 3, 7,
// 11 ... at its character 13.
TEST(MenuBanner, OneCharacterBannerMakesBricks) {
  TestPc pc;
  DocSpec doc = MenuDocument(false, false);
  doc.banner = "X";
  ShowMenuAlone(pc, doc, false);
  const std::string piece = "    \x04 X \x04    ";
  std::string pattern;
  for (int i = 0; i < 8; ++i) pattern += piece;
  // Both names mean rows of bricks, not row numbers: all patterned rows are odd, and the even ones
  // between them stay blank. The starts lie 6 characters apart, about half a piece, so the X in
  // column 2 of row 1 is in column 8 of row 3. Eight pieces make 104 characters, enough for the 98
  // that the later start needs.
  const std::string odd = pattern.substr(18, 80), even = pattern.substr(12, 80);
  EXPECT_EQ(odd.substr(0, 4), " X \x04");
  EXPECT_EQ(even.substr(0, 8), "     \x04 X");
  for (int row : {1, 5, 21, 25}) EXPECT_EQ(pc.RowText(row), odd) << row;
  for (int row : {3, 23}) EXPECT_EQ(pc.RowText(row), even) << row;
  for (int row : {2, 4, 22, 24}) EXPECT_EQ(pc.RowText(row), std::string(80, ' ')) << row;
  EXPECT_EQ(pc.Text(9, 1, 13), odd.substr(0, 13));  // beside the box
  EXPECT_EQ(pc.Char(1, 2), 'X');
  EXPECT_EQ(pc.Attr(1, 2), kBanner);
  EXPECT_EQ(pc.Attr(3, 8), kBanner);
}

TEST(MenuBanner, LongestBannerFitsTheRow) {
  TestPc pc;
  DocSpec doc = MenuDocument(false, false);
  doc.banner = std::string(35, 'B');
  ShowMenuAlone(pc, doc, false);
  // piece of 47, pattern of 141; a = 31, b = 54.
  const std::string piece = "    \x04 " + doc.banner + " \x04    ";
  // The later start needs 53 + 80 = 133 characters, so two pieces (94) would fall short and three
  // (141) suffice. The starts again differ by half a piece, rounded down: 54 - 31 = 23.
  const std::string pattern = piece + piece + piece;
  EXPECT_EQ(pc.RowText(1), pattern.substr(53, 80));
  EXPECT_EQ(pc.RowText(3), pattern.substr(30, 80));
}

// Each case is a fresh run whose keys carry the previous one a step further. The last presses F9
// just once, so its 50 rows must have been remembered while the menu used 25.
TEST(MenuRows, MenuUses25RowsAndTheViewerGetsItsRowsBack) {
  struct Case {
    const char* name;
    std::vector<int16_t> keys;
    int rows;
  } cases[] = {
      {"menu", {}, 25},
      {"viewer at 50", {'1', key::F9}, 50},
      {"back to the menu", {'1', key::F9, key::Esc}, 25},
      {"viewer again", {'1', key::F9, key::Esc, '1'}, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    for (int16_t k : c.keys) pc.Keys({k});
    Outcome out = RunProgram(pc, MenuDocument(false, false));
    ASSERT_TRUE(out.waiting);
    EXPECT_EQ(pc.Rows(), c.rows);
    // The program's own row count must agree with the display's, not merely one of them change.
    EXPECT_EQ(View().screenRows, c.rows);
  }
}

TEST(MenuRows, StartedFromFiftyRows) {
  MachineConfig config;
  config.rows = 50;
  TestPc pc(config);
  Outcome out = RunProgram(pc, MenuDocument(false, false));
  ASSERT_TRUE(out.waiting);
  EXPECT_EQ(pc.Rows(), 25);
  // The count found at the start must survive the menu's switch to 25 rows.
  EXPECT_EQ(View().savedScreenRows, 50);
}

// The menu's print dialog on a display of 24 rows (an 80x24 terminal): its
// start question, progress and error messages are on the last row that
// shows, not on a 25th that does not.
TEST(MenuRows, PrintQuestionOnTheLastRowOf24) {
  struct ShortPc : TestPc {
    using TestPc::TestPc;
    std::string lastRow;  // the last row at each wait, until the script is done
    int lastRowAttr = 0, cursorRow = 0;
    // The question is gone by the time the run ends, so the last row is sampled at every wait
    // while script remains. The sample comes before the base class's Idle, so it shows the screen
    // as the program left it for that wait.
    void Idle() override {
      if (!ScriptDone()) {
        lastRow = RowText(Rows());
        lastRowAttr = Attr(Rows(), 1);
        cursorRow = GetCursor().row + 1;
      }
      TestPc::Idle();
    }
  };
  MachineConfig config;
  config.rows = 24;
  ShortPc pc(config);
  pc.maxRows = 24;
  pc.Keys({'2'});
  // One Enter for each of the dialog's six fields leads to the start question.
  for (int field = 0; field < 6; ++field) pc.Keys({key::Enter});
  pc.Keys({key::Esc});  // at the question: no printing
  Outcome out = RunProgram(pc, MenuDocument(true, false));
  ASSERT_TRUE(out.waiting);
  EXPECT_EQ(pc.Rows(), 24);
  // The message has 46 characters; the 34 blanks make up the full row of 80, so nothing else may
  // remain on it.
  EXPECT_EQ(pc.lastRow, " Press a key to start printing, ESC to Cancel." + std::string(34, ' ')) << pc.Dump();
  EXPECT_EQ(pc.lastRowAttr, kBar);
  EXPECT_EQ(pc.cursorRow, 24);
}

// A display that shrinks to 24 rows under the menu and grows back: the
// menu follows it down and up, its last banner row on row 25 again.
TEST(MenuRows, BackTo25RowsWhenTheDisplayGrows) {
  struct ResizingPc : TestPc {
    std::function<void()> onIdle;
    void Idle() override {
      // onIdle must be set before the program runs: calling an empty std::function throws.
      onIdle();
      TestPc::Idle();
    }
  } pc;
  int waits = 0;
  std::vector<int> rows;
  pc.onIdle = [&] {
    ++waits;
    if (waits == 2) pc.maxRows = 24;
    if (waits == 4) pc.maxRows = 25;
    // Only a changed height is added, so the list reads as the history of heights, however many
    // waits each one lasted.
    if (rows.empty() || rows.back() != pc.Rows()) rows.push_back(pc.Rows());
  };
  pc.WaitTicksThen(6);
  pc.Keys({'x'});  // beeps: the menu stays
  Outcome out = RunProgram(pc, MenuDocument(true, false));
  ASSERT_TRUE(out.waiting);
  EXPECT_EQ(rows, (std::vector<int>{25, 24, 25}));
  EXPECT_EQ(pc.Rows(), 25);
  // The bottom right corner shows that row 25 was painted again after the display grew, not just
  // counted.
  EXPECT_EQ(pc.Attr(25, 80), kBanner);
  EXPECT_EQ(pc.Text(19, 32, 16), "Enter Selection:");
}

}  // namespace
}  // namespace docview
