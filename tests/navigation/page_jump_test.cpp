// Page jump (F4) and the return stack (Backspace): the page arithmetic, the
// typed value taken even after Esc, the ends of the document, the stack of
// ten, and the stack kept in the trailer from one run to the next.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "navigation/navigation.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

constexpr int kPromptRow = 14;        // 25 rows: 25 \ 2 + 1 is the box's top, the message under it
constexpr int kPageFieldColumn = 28;  // "Enter Page Number:" is 18 long; two blanks after it

// Six pages of 80 lines with separators: pageStride 81.
DocSpec SeparatedDocument() {
  DocSpec doc = NumberedDocument(6, 80);
  doc.separators = true;
  return doc;
}

// What a text row shows for document line n of SeparatedDocument.
std::string ShownLine(int32_t n) {
  if (n > 6 * 81) return "";
  const int page = (n - 1) / 81 + 1, line = (n - 1) % 81 + 1;
  return line == 81 ? std::string(80, '=') : LineText(DocLine(page, line, 80));
}

class PageJumpTest : public ::testing::Test {
 protected:
  // Runs the viewer over the keys, then Esc back out (the menu is enabled).
  void Play(const std::vector<int16_t>& keys) {
    for (int16_t k : keys) pc.Key(k);
    pc.Keys({key::Esc});
    EnterViewer();
  }
  static std::vector<int16_t> Jump(std::string_view typed, int16_t close = key::Enter) {
    std::vector<int16_t> keys = {key::F4};
    for (char c : typed) keys.push_back(int16_t(uint8_t(c)));
    keys.push_back(close);
    return keys;
  }
  ViewerPc pc;
};

struct JumpCase {
  const char* name;
  int32_t startLine;
  std::string typed;
  int16_t close;
  int32_t topLine;  // after the next pass clamped it
  int32_t depth;    // return stack entries afterwards
  std::vector<int> flashes;
};

class JumpTo : public PageJumpTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(JumpTo, MovesToThePagesFirstLine) {
  const JumpCase& c = GetParam();
  ASSERT_TRUE(OpenViewer(WriteDocument(SeparatedDocument()), c.startLine));
  Play(Jump(c.typed, c.close));
  EXPECT_EQ(View().topLine, c.topLine);
  EXPECT_EQ(Trailer().jumpDepth, c.depth);
  if (c.depth > 0) {
    EXPECT_EQ(Trailer().jumpStack[0], c.startLine);
  }
  EXPECT_EQ(pc.inversions, c.flashes);
  EXPECT_EQ(pc.RowTrimmed(2), ShownLine(c.topLine));
  // The prompt box is gone: its rows show text again.
  EXPECT_EQ(pc.RowTrimmed(kPromptRow), ShownLine(c.topLine + kPromptRow - 2));
  EXPECT_EQ(pc.Attr(kPromptRow, 6), kText);
}

// topLineLimit = 5 * 81 + (80 + 1) - 25 + 4 = 465: the last view starts at 464.
INSTANTIATE_TEST_SUITE_P(
    Pages, JumpTo,
    ::testing::Values(JumpCase{"PageThreeIsLine163", 1, "3", key::Enter, 163, 1, {}},
                      JumpCase{"PageOneIsLineOne", 200, "1", key::Enter, 1, 1, {}},
                      JumpCase{"EscAfterTypingStillJumps", 1, "5", key::Esc, 325, 1, {}},
                      JumpCase{"BlanksAndNumber", 1, "  2", key::Enter, 82, 1, {}},
                      JumpCase{"EmptyFieldStays", 40, "", key::Enter, 40, 0, {}},
                      JumpCase{"EscOnEmptyFieldStays", 40, "", key::Esc, 40, 0, {}},
                      JumpCase{"ZeroStays", 40, "0", key::Enter, 40, 0, {}},
                      JumpCase{"LettersStay", 40, "ab", key::Enter, 40, 0, {}},
                      JumpCase{"BeyondTheEndFlashesTheStatusLine", 40, "99", key::Enter, 464, 1, {25, 25}},
                      JumpCase{"NegativeFlashesTheTitle", 40, "-2", key::Enter, 1, 1, {1, 1}},
                      JumpCase{"HexadecimalPage", 1, "&H3", key::Enter, 163, 1, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PageJumpTest, ThePromptAsksForThePageNumber) {
  ASSERT_TRUE(OpenViewer(WriteDocument(SeparatedDocument())));
  std::string message, field;
  int messageAttr = 0, fieldAttr = 0;
  uint8_t topLeft = 0, bottomRight = 0;
  pc.onIdle = [&] {
    if (pc.RowText(kPromptRow).find("Enter Page Number:") == std::string::npos) return;
    message = pc.Text(kPromptRow, 8, 18);
    messageAttr = pc.Attr(kPromptRow, 8);
    field = pc.Text(kPromptRow, kPageFieldColumn, 6);
    fieldAttr = pc.Attr(kPromptRow, kPageFieldColumn);
    topLeft = pc.Char(kPromptRow - 1, 6);
    bottomRight = pc.Char(kPromptRow + 1, 74);
  };
  Play(Jump("42"));
  EXPECT_EQ(message, "Enter Page Number:");
  EXPECT_EQ(messageAttr, kBar);
  EXPECT_EQ(field, "42    ");
  EXPECT_EQ(fieldAttr, kBar);
  EXPECT_EQ(topLeft, 0xDA);  // single frame, rows 13 to 15, columns 6 to 74
  EXPECT_EQ(bottomRight, 0xD9);
}

TEST_F(PageJumpTest, BackspaceFromBeyondTheEndReturns) {
  ASSERT_TRUE(OpenViewer(WriteDocument(SeparatedDocument()), 40));
  std::vector<int16_t> keys = Jump("99");
  keys.push_back(key::Backspace);
  Play(keys);
  EXPECT_EQ(View().topLine, 40);
  EXPECT_EQ(Trailer().jumpDepth, 0);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(40));
}

// Eleven jumps, to pages 2 to 12 of 20-line pages, then eleven Backspaces:
// ten return through the newest positions, the eleventh does nothing, and
// the position before the first jump is lost.
TEST_F(PageJumpTest, TheStackKeepsTheTenNewestPositions) {
  ASSERT_TRUE(OpenViewer(WriteDocument(NumberedDocument(14, 20)), 5));
  std::vector<int16_t> keys;
  for (int page = 2; page <= 12; ++page) {
    std::vector<int16_t> jump = Jump(std::to_string(page));
    keys.insert(keys.end(), jump.begin(), jump.end());
  }
  Play(keys);
  EXPECT_EQ(View().topLine, DocLine(12, 1, 20));
  EXPECT_EQ(Trailer().jumpDepth, 10);
  for (int page = 11; page >= 2; --page) {
    Play({key::Backspace});
    EXPECT_EQ(View().topLine, DocLine(page, 1, 20)) << "back to page " << page;
    EXPECT_EQ(pc.RowTrimmed(2), LineText(DocLine(page, 1, 20)));
  }
  EXPECT_EQ(Trailer().jumpDepth, 0);
  Play({key::Backspace});
  EXPECT_EQ(View().topLine, DocLine(2, 1, 20));
}

TEST_F(PageJumpTest, TheStackOutlivesTheRun) {
  const std::string path = WriteDocument(NumberedDocument(8, 20));
  ASSERT_TRUE(OpenViewer(path, 7));
  docview::Flags().menuEnabled = 0;  // Esc ends the run and saves the trailer
  std::vector<int16_t> keys = Jump("3");
  std::vector<int16_t> second = Jump("6");
  keys.insert(keys.end(), second.begin(), second.end());
  for (int16_t k : keys) pc.Key(k);
  pc.Keys({key::Esc});
  EXPECT_THROW(EnterViewer(), ProgramEnd);

  ASSERT_TRUE(OpenViewer(path, 100));
  EXPECT_EQ(Trailer().jumpDepth, 2);
  Play({key::Backspace});
  EXPECT_EQ(View().topLine, DocLine(3, 1, 20));
  Play({key::Backspace});
  EXPECT_EQ(View().topLine, 7);
  EXPECT_EQ(pc.RowTrimmed(2), LineText(7));
}

struct DepthCase {
  const char* name;
  int32_t stored;
  int32_t depth;  // after opening
};

class DamagedDepth : public PageJumpTest, public ::testing::WithParamInterface<DepthCase> {};

// A depth outside 0 to 10 cannot say which entries are real: the stack is
// taken as empty, and Backspace does nothing.
TEST_P(DamagedDepth, OutsideTheStackMeansEmpty) {
  const DepthCase& c = GetParam();
  DocSpec doc = NumberedDocument(8, 20);
  doc.tweak = [&c](DocTrailer& t) {
    t.jumpDepth = c.stored;
    for (int i = 0; i < 10; ++i) t.jumpStack[i] = 21 + i;
  };
  ASSERT_TRUE(OpenViewer(WriteDocument(doc), 50));
  EXPECT_EQ(Trailer().jumpDepth, c.depth);
  Play({key::Backspace});
  EXPECT_EQ(View().topLine, c.depth == 0 ? 50 : 21 + c.depth - 1);
}

INSTANTIATE_TEST_SUITE_P(Depths, DamagedDepth,
                         ::testing::Values(DepthCase{"Eleven", 11, 0}, DepthCase{"MinusOne", -1, 0},
                                           DepthCase{"Huge", 1000000, 0}, DepthCase{"Lowest", INT_MIN, 0},
                                           DepthCase{"TenIsFull", 10, 10}, DepthCase{"OneIsKept", 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stack is pushed only when a jump happens, and entries above the depth
// are never read: a push onto a stack of 3 writes entry 4.
TEST(ReturnStackTest, PushAndPopWorkOnTheTrailerFields) {
  TestPc pc;
  ASSERT_TRUE(OpenTestDocument(WriteDocument(NumberedDocument(2, 20))));
  DocTrailer& t = Trailer();
  t.jumpDepth = 3;
  for (int i = 0; i < 10; ++i) t.jumpStack[i] = 100 + i;
  View().topLine = 42;
  PushReturn();
  EXPECT_EQ(t.jumpDepth, 4);
  EXPECT_EQ(t.jumpStack[3], 42);
  EXPECT_EQ(t.jumpStack[4], 104);
  View().topLine = 1;
  PopReturn();
  EXPECT_EQ(View().topLine, 42);
  PopReturn();
  EXPECT_EQ(View().topLine, 102);
  EXPECT_EQ(t.jumpDepth, 2);
}

}  // namespace
}  // namespace docview
