// Messages made too long by a translation: each is cut at the edge of the
// box or row it is written in, exactly where its room ends, and never runs
// over a frame or onto the next row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "startup/run_state.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr char kLong = 'X';

// A document whose messages `numbers` are 100 X's.
std::string LongMessageDocument(const std::vector<int>& numbers) {
  DocSpec doc = NumberedDocument(3, 40);
  doc.messages = DefaultMessages();
  for (int n : numbers) doc.messages[size_t(n - 1)] = std::string(100, kLong);
  return WriteDocument(doc);
}

int RunOfLong(const TestPc& pc, int row, int column) {
  int n = 0;
  while (column + n <= 80 && pc.Char(row, column + n) == kLong) ++n;
  return n;
}

struct CutCase {
  const char* name;
  int message;
  std::function<void()> show;  // waits for a key, or returns
  int row, column;             // where the message starts
  int shown;                   // characters of it on the screen
  int frameColumn;             // the box's frame after it (0: the row's end)
};

class LongMessage : public ::testing::TestWithParam<CutCase> {};

TEST_P(LongMessage, IsCutAtItsBox) {
  const CutCase& c = GetParam();
  ViewerPc pc;
  pc.idleLimit = 200;
  ASSERT_TRUE(OpenViewer(LongMessageDocument({c.message})));
  FullRedraw();
  const std::string below = pc.RowText(c.row + 1);
  try {
    c.show();
  } catch (const ScriptExhausted&) {
  }
  EXPECT_EQ(RunOfLong(pc, c.row, c.column), c.shown) << pc.Dump();
  EXPECT_NE(pc.Char(c.row, c.column - 1), kLong);
  if (c.frameColumn != 0) {
    EXPECT_EQ(pc.Char(c.row, c.frameColumn), 179) << pc.Dump();
    for (int column = c.column + c.shown; column < c.frameColumn; ++column)
      EXPECT_EQ(pc.Char(c.row, column), ' ');
  } else {
    EXPECT_EQ(pc.RowText(c.row + 1), below);
  }
}

void Prompt(int message, int width) { PromptBox(message, width); }

INSTANTIATE_TEST_SUITE_P(
    Places, LongMessage,
    ::testing::Values(
        // The prompt box of a 25-row window: rows 13 to 15, columns 6 to 74.
        CutCase{"PromptKeepsRoomForTheField", 12, [] { Prompt(12, 26); }, 14, 8, MessageRoom(12), 74},
        CutCase{"PromptNoteReachesTheFrame", 61,
                [] {
                  try {
                    Prompt(60, 12);
                  } catch (const ScriptExhausted&) {
                  }
                  PromptBoxNote(FetchMessage(61));
                },
                14, 8, MessageRoom(61), 74},
        // The bookmark dialog on 25 rows: rows 6 to 21, columns 14 to 67.
        CutCase{"BookmarkTitle", 14, [] { BookmarkDialog(FetchMessage(14)); }, 7, 15, MessageRoom(14), 67},
        CutCase{"BookmarkSelection", 6, [] { BookmarkDialog("Title"); }, 20, 16, MessageRoom(6), 67},
        // The help box on 25 rows: rows 4 to 22, columns 3 to 78.
        CutCase{"HelpRow", 43, [] { ShowHelp(); }, 5, 5, MessageRoom(43), 78},
        CutCase{"HelpPressAKey", 58, [] { ShowHelp(); }, 21, 5, MessageRoom(58), 78},
        // The status line of the upper half window is row 12.
        CutCase{"StatusLineOfAHalfWindow", 31,
                [] {
                  View().windowBottomRow = 12;
                  ShowStatusLine();
                },
                12, 2, MessageRoom(31), 0},
        // The menu box on 25 rows: rows 6 to 20, columns 14 to 67.
        CutCase{"MenuItem", 1, [] { ShowMenu(); }, 10, 20, 47, 67},
        CutCase{"MenuSelection", 6, [] { ShowMenu(); }, 19, 15, 50, 67}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LongMessageCursor, StaysInsideTheBox) {
  struct Case {
    const char* name;
    int message;
    std::function<void()> show;
    int row, column;  // of the cursor
  } cases[] = {
      {"Bookmark", 6, [] { BookmarkDialog("Title"); }, 20, 16 + MessageRoom(6) + 2},
      {"Help", 58, [] { ShowHelp(); }, 21, 5 + MessageRoom(58) + 2},
      {"Prompt", 12, [] { Prompt(12, 26); }, 14, 8 + MessageRoom(12) + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewerPc pc;
    pc.idleLimit = 200;
    ASSERT_TRUE(OpenViewer(LongMessageDocument({c.message})));
    FullRedraw();
    EXPECT_THROW(c.show(), ScriptExhausted);
    const CursorState at = GetCursor();
    EXPECT_EQ(at.row + 1, c.row);
    EXPECT_EQ(at.column + 1, c.column);
  }
}

// What the builder warns about is what the viewer cuts: every built-in
// English message fits its place.
TEST(MessageRoomTable, TheBuiltInMessagesFit) {
  const std::vector<std::string>& messages = DefaultMessages();
  for (int n = 1; n <= kMessageCount; ++n) {
    const int room = MessageRoom(n);
    if (room < 0) continue;
    EXPECT_LE(int(messages[size_t(n - 1)].size()), room) << "message " << n;
  }
}

TEST(MessageRoomTable, PlacesAndTheirRoom) {
  struct Case {
    int message, room;
  } cases[] = {{7, 58},  {8, 39},  {12, 38}, {60, 52}, {62, 62}, {61, 66}, {9, 76},  {10, 79}, {28, 79},
               {25, 77}, {13, 51}, {15, 51}, {32, 51}, {6, 48},  {16, 30}, {22, 47}, {20, 42}, {43, 73},
               {58, 70}, {1, 44},  {63, 63}, {35, -1}, {42, -1}, {18, -1}, {59, -1}, {27, -1}};
  for (const Case& c : cases) EXPECT_EQ(MessageRoom(c.message), c.room) << "message " << c.message;
}

}  // namespace
}  // namespace docview
