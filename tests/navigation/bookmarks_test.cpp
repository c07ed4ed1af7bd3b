// Bookmarks from the key loop: F5 filling and replacing slots, F6 using
// them, the dialog's keys and screen, and bookmarks kept across a reopening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// 30 pages of 40 numbered lines: 1200 lines, topLineLimit 1177 with 25 rows.
std::string BookmarkDocument() {
  // The file is written on the first call and later tests of the run open the same path, so a test
  // that calls SaveTrailer needs a document of its own.
  static const std::string path = WriteDocument(NumberedDocument(30, 40));
  return path;
}

// The bookmark dialog on a 25-row screen: rows 6 to 21.
constexpr int kTop = 6;

class BookmarkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A wait that no key ends throws ScriptExhausted after 400 idle ticks, so a wrong key path
    // fails the test instead of hanging it.
    pc.idleLimit = 400;
    ASSERT_TRUE(OpenViewer(BookmarkDocument()));
  }
  // Keys one at a time, then Esc to leave the viewer (the menu is enabled).
  void Play(const std::vector<int16_t>& keys) {
    for (int16_t k : keys) pc.Key(k);
    // This Esc must reach the viewer itself: with a dialog still open it would only close that,
    // and the run would end in ScriptExhausted.
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_TRUE(pc.ScriptDone());
  }
  // Keys, then the run waiting for the next one; the screen as it is then.
  void PlayUntilWaiting(const std::vector<int16_t>& keys) {
    for (int16_t k : keys) pc.Key(k);
    // With no Esc queued the key loop runs dry, and the exception leaves EnterViewer with the
    // dialog still drawn for the screen checks.
    EXPECT_THROW(EnterViewer(), ScriptExhausted);
  }
  // The keys, then `text` typed and Enter.
  static std::vector<int16_t> Then(std::vector<int16_t> keys, const std::string& text) {
    for (char c : text) keys.push_back(int16_t(uint8_t(c)));
    keys.push_back(key::Enter);
    return keys;
  }
  // Five bookmarks: "mark k" on line 100 * k.
  static void FillSlots() {
    for (int k = 1; k <= 5; ++k) {
      SetFieldText(Trailer().bookmarks[k - 1].name, "mark " + std::to_string(k));
      Trailer().bookmarks[k - 1].line = 100 * k;
    }
    // The slots are filled in memory without F5; the count of five is what makes the next F5 find
    // no free slot.
    Trailer().bookmarkCount = 5;
  }
  static std::string SlotName(int k) { return FieldText(Trailer().bookmarks[k - 1].name); }
  static int32_t SlotLine(int k) { return Trailer().bookmarks[k - 1].line; }
  ViewerPc pc;
};

TEST_F(BookmarkTest, FiveF5FillTheSlotsInOrderWithoutAList) {
  std::vector<int16_t> keys;
  for (int k = 1; k <= 5; ++k) {
    for (int16_t key : Then({key::F5}, "b" + std::to_string(k))) keys.push_back(key);
    keys.push_back(key::PgDn);
  }
  Play(keys);
  EXPECT_EQ(Trailer().bookmarkCount, 5);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(SlotName(k), "b" + std::to_string(k));
    EXPECT_EQ(SlotLine(k), 1 + 22 * (k - 1));
  }
  EXPECT_EQ(pc.bells, 0);
}

TEST_F(BookmarkTest, TheSixthBeepsAndOffersTheReplaceList) {
  FillSlots();
  PlayUntilWaiting({key::F5});
  EXPECT_EQ(pc.bells, 1);
  const std::string title = "Select Bookmark to Replace";
  EXPECT_EQ(pc.Text(kTop + 1, 40 - int(title.size()) / 2, int(title.size())), title);
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(pc.Text(kTop + 2 + 2 * k, 24, 12), " " + std::to_string(k) + ") - mark " + std::to_string(k));
  }
  EXPECT_EQ(pc.Text(kTop + 14, 32, 16), "Enter Selection:");
  const CursorState at = GetCursor();
  EXPECT_EQ(at.row + 1, kTop + 14);
  // GetCursor counts from 0, the screen checks from 1. The prompt fills columns 32 to 47, two
  // blanks follow, and the cursor waits on column 50.
  EXPECT_EQ(at.column + 1, 32 + 16 + 2);
  // Sampled cells of a box over rows 6 to 21 and columns 14 to 67: corners, sides, the two inner
  // rules on rows 8 and 19, and two blanks that show the bar attribute fills the inside too.
  struct Cell {
    int row, column;
    uint8_t ch;
  } frame[] = {{kTop, 14, 218},      {kTop, 67, 191},      {kTop + 15, 14, 192}, {kTop + 15, 67, 217},
               {kTop + 2, 14, 179},  {kTop + 2, 40, 196},  {kTop + 2, 67, 179},  {kTop + 13, 14, 179},
               {kTop + 13, 40, 196}, {kTop + 14, 14, 179}, {kTop + 3, 40, ' '},  {kTop + 14, 20, ' '}};
  for (const Cell& c : frame) {
    EXPECT_EQ(pc.Char(c.row, c.column), c.ch) << c.row << "," << c.column;
    EXPECT_EQ(pc.Attr(c.row, c.column), kBar) << c.row << "," << c.column;
  }
}

TEST_F(BookmarkTest, ReplacingASlotKeepsTheCountAtFive) {
  FillSlots();
  View().topLine = 77;
  Play(Then({key::F5, '2'}, "new two"));
  EXPECT_EQ(Trailer().bookmarkCount, 5);
  EXPECT_EQ(SlotName(2), "new two");
  EXPECT_EQ(SlotLine(2), 77);
  EXPECT_EQ(SlotName(3), "mark 3");
  EXPECT_EQ(pc.bells, 1);
}

TEST_F(BookmarkTest, EscInTheReplaceListChangesNothing) {
  FillSlots();
  Play({key::F5, key::Esc});
  for (int k = 1; k <= 5; ++k) EXPECT_EQ(SlotLine(k), 100 * k);
}

TEST_F(BookmarkTest, EscInTheNamePromptLeavesTheSlotFree) {
  Play({key::F5, 'a', key::Esc, key::Down});
  EXPECT_EQ(Trailer().bookmarkCount, 0);
  EXPECT_EQ(SlotLine(1), 0);
  pc.bells = 0;
  Play(Then({key::F5}, "b"));
  EXPECT_EQ(Trailer().bookmarkCount, 1);
  EXPECT_EQ(SlotName(1), "b");
  EXPECT_EQ(SlotLine(1), 2);
}

TEST_F(BookmarkTest, AnEmptyNameIsAccepted) {
  Play({key::F5, key::Enter});
  EXPECT_EQ(Trailer().bookmarkCount, 1);
  EXPECT_EQ(SlotLine(1), 1);
  EXPECT_EQ(SlotName(1), "");
}

struct ChoiceCase {
  const char* name;
  std::vector<int16_t> keys;  // in the F6 list
  int slot;                   // chosen, 0 = none
};

class BookmarkChoice : public BookmarkTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(BookmarkChoice, TheListTakesDigitsAndFunctionKeys) {
  const ChoiceCase& c = GetParam();
  FillSlots();
  View().topLine = 33;
  std::vector<int16_t> keys{key::F6};
  keys.insert(keys.end(), c.keys.begin(), c.keys.end());
  Play(keys);
  EXPECT_EQ(View().topLine, c.slot == 0 ? 33 : 100 * c.slot);
  // A choice saves the old top line as it jumps: digit 3 goes from 33 to 300 and leaves 33 in
  // jumpStack[0]. Esc saves nothing.
  EXPECT_EQ(Trailer().jumpDepth, c.slot == 0 ? 0 : 1);
  if (c.slot != 0) {
    EXPECT_EQ(Trailer().jumpStack[0], 33);
  }
  EXPECT_EQ(pc.RowTrimmed(2), LineText(View().topLine));
}

// Keys that name no slot leave the list open, so in the ignored-keys case the final '2' still
// chooses. Enter chooses nothing, and F5 here means slot 5, not a new bookmark.
INSTANTIATE_TEST_SUITE_P(Keys, BookmarkChoice,
                         ::testing::Values(ChoiceCase{"DigitThree", {'3'}, 3},
                                           ChoiceCase{"F3AsTheDigit", {key::F3}, 3},
                                           ChoiceCase{"F1", {key::F1}, 1}, ChoiceCase{"DigitFive", {'5'}, 5},
                                           ChoiceCase{"F5", {key::F5}, 5},
                                           ChoiceCase{"SixZeroAndF6Ignored",
                                                      {'6', '0', key::F6, key::F10, 'a', key::Enter, '2'},
                                                      2},
                                           ChoiceCase{"EscChoosesNothing", {key::Esc}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(BookmarkTest, F3ChoosesSlotThreeToReplace) {
  FillSlots();
  Play(Then({key::F5, '6', '0', key::F6, key::F3}, "x"));
  EXPECT_EQ(SlotName(3), "x");
  EXPECT_EQ(SlotName(2), "mark 2");
}

TEST_F(BookmarkTest, AnEmptySlotKeepsTheViewButSavesIt) {
  FillSlots();
  Trailer().bookmarks[3].line = 0;
  SetFieldText(Trailer().bookmarks[3].name, "");
  View().topLine = 250;
  Play({key::F6, '4'});
  EXPECT_EQ(View().topLine, 250);
  EXPECT_EQ(Trailer().jumpDepth, 1);
  EXPECT_EQ(Trailer().jumpStack[0], 250);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(250));
}

TEST_F(BookmarkTest, AllFiveSlotsAreOfferedWhateverTheCount) {
  // The slot is filled but the count stays 0, so the entry can appear only if the list goes by the
  // slots and not by the count.
  Trailer().bookmarks[4].line = 600;
  SetFieldText(Trailer().bookmarks[4].name, "built in");
  PlayUntilWaiting({key::F6});
  EXPECT_EQ(pc.Text(kTop + 1, 40 - 11, 22), "Select Bookmark to Use");
  EXPECT_EQ(pc.Text(kTop + 12, 24, 14), " 5) - built in");
  EXPECT_EQ(pc.Text(kTop + 4, 24, 30), " 1) - " + std::string(24, ' '));
}

// The list outside a half-screen window is put back when it closes.
TEST_F(BookmarkTest, TheReplaceListLeavesNothingOutsideAHalfWindow) {
  FillSlots();
  Play({key::ShiftF9});  // upper half: rows 1 to 12
  // Row 16 lies under the dialog but below the window of rows 1 to 12, so a repaint of the window
  // alone would not bring it back.
  const std::string below = pc.RowText(16);
  Play({key::F5, key::Esc});
  EXPECT_EQ(pc.RowText(16), below);
  EXPECT_EQ(View().halfScreenMode, 1);
}

TEST(BookmarkReopen, ALineFiveHundredBookmarkSurvivesReopening) {
  const std::string path = WriteDocument(NumberedDocument(30, 40));
  {
    // The first machine is gone before the second one opens the file, so the bookmark has to come
    // back from what SaveTrailer wrote.
    ViewerPc pc;
    pc.idleLimit = 400;
    ASSERT_TRUE(OpenViewer(path, 500));
    for (int16_t k : std::vector<int16_t>{key::F5, 'f', 'i', 'v', 'e', key::Enter, key::Home}) pc.Key(k);
    pc.Keys({key::Esc});
    EnterViewer();
    SaveTrailer();
  }
  ViewerPc pc;
  pc.idleLimit = 400;
  ASSERT_TRUE(OpenViewer(path, 1));
  EXPECT_EQ(Trailer().bookmarkCount, 1);
  pc.Key(key::F6);
  pc.Key('1');
  pc.Keys({key::Esc});
  EnterViewer();
  EXPECT_EQ(View().topLine, 500);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(500));
}

}  // namespace
}  // namespace docview
