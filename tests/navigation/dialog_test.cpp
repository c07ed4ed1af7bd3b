// Dialog boxes put back what they covered, also when they nest, when they
// nest too deep to note, and when they are too big for the save area.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "navigation/navigation.h"
#include "support/test_pc.h"
#include "viewer/view_state.h"

namespace docview {
namespace {

std::vector<std::string> Screen(const TestPc& pc) {
  std::vector<std::string> rows;
  for (int row = 1; row <= 25; ++row) rows.push_back(pc.RowText(row));
  return rows;
}

void FillPattern() {
  for (int row = 1; row <= 25; ++row) PrintAt(row, 1, std::string(80, char('a' + row % 26)), 0x1E);
}

// Opens the box and fills its part on the screen with `ch`.
void Open(const BoxRect& box, char ch) {
  OpenDialog(box);
  for (int row = box.top; row <= std::min(box.bottom, 25); ++row) {
    PrintAt(row, box.left, std::string(size_t(box.right - box.left + 1), ch), 0x70);
  }
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    View().screenRows = 25;
    FillPattern();
    before = Screen(pc);
  }
  TestPc pc;
  std::vector<std::string> before;
};

TEST_F(DialogTest, NestedBoxesCloseInTurn) {
  Open({5, 10, 15, 50}, '1');
  const std::vector<std::string> first = Screen(pc);
  Open({10, 30, 20, 70}, '2');
  EXPECT_EQ(pc.Char(12, 60), '2');
  CloseDialog();
  EXPECT_EQ(Screen(pc), first);
  CloseDialog();
  EXPECT_EQ(Screen(pc), before);
  EXPECT_EQ(pc.Attr(10, 30), 0x1E);
}

TEST_F(DialogTest, BoxesBeyondTheDepthAreLeftToTheRepaint) {
  for (int i = 0; i < kDialogDepth; ++i) Open({3 + i, 3 + i, 20 - i, 70 - i}, char('1' + i));
  Open({12, 30, 13, 40}, 'x');  // too deep to note
  CloseDialog();
  EXPECT_EQ(pc.Char(12, 30), 'x');
  for (int i = 0; i < kDialogDepth; ++i) CloseDialog();
  EXPECT_EQ(Screen(pc), before);
}

TEST_F(DialogTest, ABoxTooBigForTheSaveAreaIsDrawnButNotPutBack) {
  Open({1, 1, 25, 80}, '1');
  Open({1, 1, 25, 80}, '2');
  Open({1, 1, 25, 80}, '3');  // 2000 cells more than the save area has left
  CloseDialog();
  EXPECT_EQ(pc.Char(10, 10), '3');
  CloseDialog();
  EXPECT_EQ(pc.Char(10, 10), '1');
  CloseDialog();
  EXPECT_EQ(Screen(pc), before);
}

TEST_F(DialogTest, BoxesAreClippedToTheScreen) {
  Open({20, 70, 30, 90}, '1');
  CloseDialog();
  EXPECT_EQ(Screen(pc), before);
  Open({2, 2, 4, 4}, '1');  // the save area is free again
  CloseDialog();
  EXPECT_EQ(Screen(pc), before);
}

}  // namespace
}  // namespace docview
