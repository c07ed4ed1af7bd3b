// The index from the key loop (F7) and from the start-up option "/IDX:":
// the jump and the return stack, damaged entries, and the list opened first.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "container/doc_trailer.h"
#include "container/le_bytes.h"
#include "navigation/navigation.h"
#include "startup/run_state.h"
#include "support/param_names.h"
#include "viewer/viewer_fixture.h"

namespace docview {
namespace {

using docview::PrintTo;  // the cases print as their names

// Five pages of 40 numbered lines (200 lines, topLineLimit 180) and an index.
DocSpec IndexDocument(std::vector<DocIndexEntry> index) {
  DocSpec doc = NumberedDocument(5, 40);
  doc.index = std::move(index);
  doc.indexAttr = 0x70;
  doc.indexSelectAttr = 0x0F;
  return doc;
}

const std::vector<DocIndexEntry> kThreeEntries = {{10, "Ten"}, {50, "Fifty"}, {150, "One fifty"}};

class IndexTest : public ::testing::Test {
 protected:
  void Open(const std::vector<DocIndexEntry>& index, int32_t top) {
    pc.idleLimit = 400;
    ASSERT_TRUE(OpenViewer(WriteDocument(IndexDocument(index)), top));
  }
  void Play(const std::vector<int16_t>& keys) {
    for (int16_t k : keys) pc.Key(k);
    pc.Keys({key::Esc});
    EnterViewer();
    EXPECT_TRUE(pc.ScriptDone());
  }
  ViewerPc pc;
};

struct JumpCase {
  const char* name;
  int32_t top;
  std::vector<int16_t> keys;
  int32_t topLine;
  int32_t jumpDepth;
};

class IndexJump : public IndexTest, public ::testing::WithParamInterface<JumpCase> {};

TEST_P(IndexJump, MovesTheEntryToTheFirstTextRow) {
  const JumpCase& c = GetParam();
  Open(kThreeEntries, c.top);
  Play(c.keys);
  EXPECT_EQ(View().topLine, c.topLine);
  EXPECT_EQ(Trailer().jumpDepth, c.jumpDepth);
  // What Backspace takes back: the view from before F7.
  if (c.jumpDepth == 1) {
    EXPECT_EQ(Trailer().jumpStack[0], c.top);
  }
  EXPECT_EQ(pc.RowTrimmed(2), LineText(c.topLine)) << pc.Dump();
  EXPECT_EQ(pc.RowTrimmed(13), LineText(c.topLine + 11)) << "the list is gone";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, IndexJump,
    ::testing::Values(JumpCase{"EnterOnTheFirst", 30, {key::F7, key::Enter}, 10, 1},
                      JumpCase{"DownTwice", 30, {key::F7, key::Down, key::Down, key::Enter}, 150, 1},
                      JumpCase{"LetterSearch", 30, {key::F7, 'f', key::Enter}, 50, 1},
                      JumpCase{"EscKeepsTheView", 30, {key::F7, key::Down, key::Esc}, 30, 0},
                      JumpCase{
                          "EntryAtTheTopLinePushesNothing", 50, {key::F7, key::Down, key::Enter}, 50, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IndexTest, OneEntryShowsAOneRowList) {
  Open({{120, "Only"}}, 1);
  pc.Key(key::F7);
  EXPECT_THROW(EnterViewer(), ScriptExhausted);
  // One row in a 25-row window: frame rows 12 to 14; indexWidth 4: columns 36 to 43.
  EXPECT_EQ(pc.Char(12, 36), 218);
  EXPECT_EQ(pc.Char(14, 43), 217);
  EXPECT_EQ(pc.Text(13, 37, 6), " Only ");
  EXPECT_EQ(pc.Attr(13, 37), 0x0F);
  EXPECT_EQ(pc.Attr(13, 42), 0x0F);
  EXPECT_EQ(pc.Char(13, 43), 179);
  EXPECT_EQ(pc.Attr(13, 43), 0x70);
}

TEST_F(IndexTest, OneEntryEnterJumpsEscDoesNothing) {
  Open({{120, "Only"}}, 1);
  Play({key::F7, key::Esc});
  EXPECT_EQ(View().topLine, 1);
  Play({key::F7, key::Enter});
  EXPECT_EQ(View().topLine, 120);
}

TEST_F(IndexTest, ATargetBeyondTheEndIsClampedWithTheFlash) {
  Open({{5000, "Far"}}, 1);
  Play({key::F7, key::Enter});
  EXPECT_EQ(View().topLine, 179);
  EXPECT_EQ(pc.inversions, (std::vector<int>{25, 25}));
  EXPECT_EQ(Trailer().jumpStack[0], 1);
}

TEST_F(IndexTest, WithoutAnIndexF7DrawsNothing) {
  Open({}, 1);
  Play({key::F7});
  EXPECT_EQ(Viewer().renderedRows, 23u);
  EXPECT_EQ(pc.bells, 0);
}

// Entries whose text length or position is damaged show as empty texts.
TEST_F(IndexTest, DamagedEntriesShowEmptyTexts) {
  std::vector<uint8_t> bytes =
      BuildDocument(IndexDocument({{10, "Good"}, {20, "Minus"}, {30, "Far"}, {40, "Edge"}}));
  const DocTrailer t = DecodeTrailer(bytes.data() + bytes.size() - kTrailerSize);
  auto entry = [&](int i) { return bytes.data() + (t.indexTablePos - 1) + (i - 1) * int(kIndexEntrySize); };
  PutI16(entry(2) + 8, -3);                           // negative length
  PutI32(entry(3) + 4, int32_t(bytes.size()) + 100);  // beyond the end of the file
  PutI32(entry(4) + 4, int32_t(bytes.size()) - 1);    // starts inside, ends outside
  pc.idleLimit = 400;
  ASSERT_TRUE(OpenViewer(WriteTestFile(bytes), 100));
  pc.Key(key::F7);
  pc.Key(key::End);
  EXPECT_THROW(EnterViewer(), ScriptExhausted);
  // Four rows: frame rows 10 to 15; indexWidth 5: frame columns 36 to 44.
  EXPECT_EQ(pc.Text(11, 37, 7), " Good  ");
  for (int row = 12; row <= 14; ++row) EXPECT_EQ(pc.Text(row, 37, 7), std::string(7, ' ')) << "row " << row;
  EXPECT_EQ(pc.Attr(14, 37), 0x0F);
  EXPECT_EQ(pc.Attr(12, 37), 0x70);
}

struct StartCase {
  const char* name;
  const char* arg;
  bool listFirst;
  int32_t savedTopLine;  // after Enter and Esc
};

class IndexAtStart : public ::testing::TestWithParam<StartCase> {};

TEST_P(IndexAtStart, AnUnusableNumberOpensTheList) {
  const StartCase& c = GetParam();
  const std::string path = WriteDocument(IndexDocument(kThreeEntries));
  {
    TestPc pc;
    pc.idleLimit = 400;
    FindProgramPath(path);
    const char* argv[] = {"DOC", c.arg};
    EXPECT_THROW(ProgramMain(2, argv), ScriptExhausted);
    // The list is open on its first entry, or the text shows.
    // Three rows: frame rows 11 to 15; indexWidth 9: rows from column 35.
    EXPECT_EQ(pc.Text(12, 35, 11) == " Ten       ", c.listFirst) << pc.Dump();
  }
  TestPc pc;
  pc.idleLimit = 400;
  FindProgramPath(path);
  const char* argv[] = {"DOC", c.arg};
  pc.Keys({key::Enter, key::Esc});
  EXPECT_EQ(ProgramMain(2, argv), 0);
  std::ifstream in(path, std::ios::binary);
  const std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GE(file.size(), kTrailerSize);
  EXPECT_EQ(DecodeTrailer(file.data() + file.size() - kTrailerSize).savedTopLine, c.savedTopLine);
}

INSTANTIATE_TEST_SUITE_P(Options, IndexAtStart,
                         ::testing::Values(StartCase{"Zero", "/IDX:0", true, 10},
                                           StartCase{"TooBig", "/IDX:4", true, 10},
                                           StartCase{"Letter", "/IDX:X", true, 10},
                                           StartCase{"Valid", "/IDX:3", false, 150}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace docview
